/*
 * Maps levels to names and names back to levels through the logLevelNames table, comparing names
 * with a fold of A-Z only. Neither direction fails: a level outside the table prints "none", and a
 * name that matches no entry gives LOG_INFO.
 */
#include "logging/log_level_win.h"

#include <cwchar>

namespace {

// Only ASCII A-Z fold, so 'É' never matches 'é' and a name spelled with such letters never matches
// a table entry.
wchar_t foldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool equalsIgnoringCase(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) {
  // Lengths are compared first, so a prefix such as "warn" never matches "warning", and units
  // after an embedded NUL still count.
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i)
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  return true;
}

}  // namespace

bool equalsIgnoringCase(const std::wstring& a, const wchar_t* b) noexcept {
  // A null text equals nothing, not even an empty string.
  if (!b) return false;
  return equalsIgnoringCase(a.data(), a.size(), b, std::wcslen(b));
}

const wchar_t* levelName(LogLevel level) noexcept {
  if (level < 0 || static_cast<size_t>(level) >= logLevelNames.size()) return L"none";
  return logLevelNames[static_cast<size_t>(level)].c_str();
}

LogLevel levelFromName(const wchar_t* name) noexcept {
  if (!name) return LOG_INFO;
  const size_t length = std::wcslen(name);
  for (size_t i = 0; i < logLevelNames.size(); ++i) {
    const std::wstring& candidate = logLevelNames[i];
    if (equalsIgnoringCase(candidate.data(), candidate.size(), name, length)) return static_cast<LogLevel>(i);
  }
  return LOG_INFO;
}

// This overload uses name.size() rather than wcslen, so L"debug\0x" (7 units) misses "debug" where
// a C string would stop after 5.
LogLevel levelFromName(const std::wstring& name) noexcept {
  for (size_t i = 0; i < logLevelNames.size(); ++i) {
    const std::wstring& candidate = logLevelNames[i];
    if (equalsIgnoringCase(candidate.data(), candidate.size(), name.data(), name.size()))
      return static_cast<LogLevel>(i);
  }
  return LOG_INFO;
}
