// Source tags, the record of one accepted log call and its text forms.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <string>

#include "logging/log_level_win.h"

// Source tag: at most 15 characters, lower-cased (A-Z only), NUL-terminated.
struct LogSource {
  explicit LogSource(const wchar_t* name) noexcept;
  wchar_t text[16];
};

// The line format and the placeholder for a line that cannot be formatted.
extern const wchar_t kLogLineFormat[];       // "[%s] [%-7s] [%-15s] [%5lu:%5lu] %s"
extern const wchar_t kLogLinePlaceholder[];  // "[00:00:00Z] [none   ] [               ] [     :     ]"
extern const wchar_t kLogTimeFormat[];       // "%02hu:%02hu:%02hu"

// Two-pass wide printf (Windows runtime conventions: %s wide, l 32-bit, h 16-bit):
// counts with _vscwprintf, prints into count + 1 units with _vsnwprintf. Returns
// false, leaving `out` untouched, when the count is 0 or negative or the printed
// length differs from it. May throw std::bad_alloc.
bool formatTwoPass(std::wstring& out, const wchar_t* format, va_list args);

class LogRecord {
 public:
  // The log call's record: message expanded from the format, then the current
  // UTC time, process id and calling thread's id. May throw std::bad_alloc.
  LogRecord(LogLevel level, const LogSource& source, const wchar_t* format, va_list args);
  // A record with every field given (tests, replays).
  LogRecord(LogLevel level, const LogSource& source, std::wstring message, FILETIME time, uint32_t processId,
            uint32_t threadId);

  // The caller's format expanded; empty for an absent format or a failed expansion.
  static std::wstring formatMessage(const wchar_t* format, va_list args);
  static std::wstring formatMessage(const wchar_t* format, ...);

  // "hh:mm:ss" of the record's UTC time; "00:00:00" when formatting fails.
  std::wstring formatTime() const;
  // The line without its line ending; the placeholder when formatting fails.
  std::wstring formatLine() const;

  // formatLine's printing step with the line format given: the placeholder when
  // it fails. (formatLine passes kLogLineFormat.)
  static std::wstring composeLine(const wchar_t* lineFormat, const wchar_t* timeText, const wchar_t* levelText,
                                  const wchar_t* sourceText, uint32_t processId, uint32_t threadId,
                                  const wchar_t* message);

  LogLevel level;
  wchar_t source[16];
  std::wstring message;
  FILETIME time;
  uint32_t processId;
  uint32_t threadId;
};
