// Opening a device by its name in the "\\.\" namespace.
#pragma once

#include <windows.h>

#include <cstddef>

#include "cmnos/status_win.h"

inline constexpr size_t kDevicePathUnits = 192;

// "\\.\" + name, cut to fit `kDevicePathUnits` units with the terminator.
void FormatDevicePath(const wchar_t* name, wchar_t (&path)[kDevicePathUnits]);

// Opens the device for reading, without sharing. Returns 160 for a null
// argument; otherwise stores the handle (null on failure) and returns 0 or
// GetLastError().
CmnStatus OpenDeviceByName(HANDLE* handle, const wchar_t* name);
