/*
 * Opens a device by its name in the "\\.\" namespace, read-only and unshared, after writing the
 * path into a fixed 192-unit buffer.
 */
#include "cmnos/device_open_win.h"

#include <cwchar>

void FormatDevicePath(const wchar_t* name, wchar_t (&path)[kDevicePathUnits]) {
  // Names longer than 187 units are cut: 4 prefix units, 187 of the name and the terminator fill
  // 192.
  _snwprintf(path, kDevicePathUnits, L"\\\\.\\%s", name);
  // _snwprintf leaves no terminator when it has to cut.
  path[kDevicePathUnits - 1] = L'\0';
}

CmnStatus OpenDeviceByName(HANDLE* handle, const wchar_t* name) {
  if (!handle || !name) return ERROR_BAD_ARGUMENTS;
  wchar_t path[kDevicePathUnits];
  FormatDevicePath(name, path);
  HANDLE device = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) {
    *handle = nullptr;
    return GetLastError();
  }
  *handle = device;
  return 0;
}
