// Status codes of the OS support library. 0 is success; Win32 error codes keep
// their system meaning; the library adds three codes of its own.
#pragma once

#include <cstdint>

using CmnStatus = uint32_t;

constexpr CmnStatus CMNOS_OK = 0;
constexpr CmnStatus CMNOS_ERR_CALLBACK_FAULT = 42003;    // a guarded callback raised an exception
constexpr CmnStatus CMNOS_ERR_IS_DEVICE = 42006;         // the path names a device
constexpr CmnStatus CMNOS_ERR_WINDOW_TOO_LARGE = 42057;  // a window cannot be sized or mapped
