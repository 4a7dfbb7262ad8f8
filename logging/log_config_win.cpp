/*
 * Reads a log file path from a REG_SZ registry value in the 32-bit view and configures a logger
 * with it, or with no file when nothing usable is read. readSetupLogPath asks for the size first
 * and then reads; configureLoggingFromRegistry lets no exception escape; initLogging applies this
 * to theLogger under HKLM.
 */
#include "logging/log_config_win.h"

#include <vector>

#include "cmnos/scoped_handle_win.h"
#include "logging/logger_win.h"

const wchar_t kSetupLogKey[] = L"Software\\TARVO Software\\Tarvo";
const wchar_t kSetupLogValue[] = L"SetupLog";

std::wstring readSetupLogPath(HKEY root, const wchar_t* subKey, const wchar_t* valueName) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::wstring();
  const ScopedRegistryKey owner(opened);
  const HKEY key = owner.get();

  DWORD type = REG_NONE;
  DWORD size = 0;
  // This first query asks only for the byte size, so a missing value or a type other than REG_SZ
  // stops before any buffer is made.
  if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
    return std::wstring();

  // Room for the data (an odd byte count rounded up) and one more unit, zeroed.
  const size_t dataUnits = (static_cast<size_t>(size) + 1) / sizeof(wchar_t);
  // For example, 15 bytes of data give 8 units, and the buffer gets one more zeroed unit, 9 in
  // all.
  std::vector<wchar_t> buffer(dataUnits + 1, L'\0');
  DWORD read = size;
  if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &read) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return std::wstring();

  // Up to the first NUL or the end of the data, whichever comes first.
  const size_t readUnits = read / sizeof(wchar_t);
  size_t length = 0;
  while (length < readUnits && buffer[length] != L'\0') ++length;
  return std::wstring(buffer.data(), length);
}

void configureLoggingFromRegistry(Logger& logger, HKEY root, const wchar_t* subKey) noexcept {
  std::wstring path;
  try {
    path = readSetupLogPath(root, subKey, kSetupLogValue);
  } catch (...) {
    path.clear();
  }
  logger.configure(path.empty() ? nullptr : path.c_str(), nullptr);
}

void initLogging() { configureLoggingFromRegistry(theLogger, HKEY_LOCAL_MACHINE, kSetupLogKey); }
