/*
 * Builds log records and their text. LogSource trims and lower-cases the tag, and LogRecord
 * captures the message, UTC time and process and thread ids when it is constructed. formatLine
 * prints time, level name, source, ids and message through the same two-pass wide printf used for
 * messages. Each step falls back to a fixed text instead of failing: an empty message, "00:00:00",
 * or the placeholder line.
 */
#include "logging/log_record_win.h"

#include <cwchar>
#include <new>
#include <utility>

#include <boost/checked_delete.hpp>
#include <boost/shared_ptr.hpp>

// Level is left-justified in 7 columns and source in 15; the ids are right-aligned in 5 columns,
// but longer ids print whole.
const wchar_t kLogLineFormat[] = L"[%s] [%-7s] [%-15s] [%5lu:%5lu] %s";
const wchar_t kLogLinePlaceholder[] = L"[00:00:00Z] [none   ] [               ] [     :     ]";
const wchar_t kLogTimeFormat[] = L"%02hu:%02hu:%02hu";

namespace {

constexpr wchar_t kZeroTime[] = L"00:00:00";

// va_end runs before a rethrow, so a std::bad_alloc from formatTwoPass does not leave the argument
// list open.
bool formatTwoPassVarargs(std::wstring& out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  bool ok = false;
  try {
    ok = formatTwoPass(out, format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return ok;
}

}  // namespace

// text{} zero-fills all 16 units, so unit 15 stays NUL and the tag is always terminated. The copy
// stops at 15 units, at a null name or at the name's end.
LogSource::LogSource(const wchar_t* name) noexcept : text{} {
  for (int i = 0; i < 15 && name && name[i]; ++i) text[i] = name[i];
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
}

bool formatTwoPass(std::wstring& out, const wchar_t* format, va_list args) {
  va_list countArgs;
  // Each pass consumes a va_list, so both passes work on their own copy and the caller's args is
  // never advanced.
  va_copy(countArgs, args);
  const int count = _vscwprintf(format, countArgs);
  va_end(countArgs);
  // A count of 0 is also rejected: an empty format, "%s" with "", or a lone "%" all leave out
  // unchanged. A negative count comes from a length that overflows int.
  if (count <= 0) return false;

  // One extra unit holds the terminating NUL: a count of 5 allocates 6 units.
  const size_t units = static_cast<size_t>(count) + 1;
  // The array deleter matches new[], and the shared_ptr frees the buffer on every return path,
  // including the early failure below.
  boost::shared_ptr<wchar_t> text(new wchar_t[units], boost::checked_array_deleter<wchar_t>());
  va_list printArgs;
  va_copy(printArgs, args);
  const int written = _vsnwprintf(text.get(), units, format, printArgs);
  va_end(printArgs);
  if (written != count) return false;
  out.assign(text.get(), static_cast<size_t>(count));
  return true;
}

LogRecord::LogRecord(LogLevel level, const LogSource& source, const wchar_t* format, va_list args)
    : level(level), source{}, message(formatMessage(format, args)), time{}, processId(0), threadId(0) {
  // The source array is zeroed in the initializer list, so copying at most 15 units leaves it
  // terminated.
  for (int i = 0; i < 15 && source.text[i]; ++i) this->source[i] = source.text[i];
  GetSystemTimeAsFileTime(&time);
  processId = GetCurrentProcessId();
  threadId = GetCurrentThreadId();
}

LogRecord::LogRecord(LogLevel level, const LogSource& source, std::wstring message, FILETIME time,
                     uint32_t processId, uint32_t threadId)
    : level(level), source{}, message(std::move(message)), time(time), processId(processId), threadId(threadId) {
  for (int i = 0; i < 15 && source.text[i]; ++i) this->source[i] = source.text[i];
}

// A null format is never passed to the runtime and yields an empty message.
std::wstring LogRecord::formatMessage(const wchar_t* format, va_list args) {
  std::wstring message;
  if (format) formatTwoPass(message, format, args);
  return message;
}

std::wstring LogRecord::formatMessage(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring message;
  try {
    message = formatMessage(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
  return message;
}

std::wstring LogRecord::formatTime() const {
  SYSTEMTIME fields = {};
  // If conversion fails, for example for a FILETIME above 0x7FFFFFFFFFFFFFFF, every field is reset
  // to 0, so the line shows "00:00:00".
  if (!FileTimeToSystemTime(&time, &fields)) fields = SYSTEMTIME{};
  std::wstring text;
  if (!formatTwoPassVarargs(text, kLogTimeFormat, fields.wHour, fields.wMinute, fields.wSecond)) text = kZeroTime;
  return text;
}

std::wstring LogRecord::formatLine() const {
  const std::wstring timeText = formatTime();
  // The message goes in as a %s argument, never as the format, so '%' inside it prints literally.
  // levelName supplies "none" for out-of-range levels.
  return composeLine(kLogLineFormat, timeText.c_str(), levelName(level), source, processId, threadId,
                     message.c_str());
}

std::wstring LogRecord::composeLine(const wchar_t* lineFormat, const wchar_t* timeText, const wchar_t* levelText,
                                    const wchar_t* sourceText, uint32_t processId, uint32_t threadId,
                                    const wchar_t* message) {
  std::wstring line;
  // %lu takes a 32-bit unsigned long under the Windows runtime.
  if (!formatTwoPassVarargs(line, lineFormat, timeText, levelText, sourceText,
                            static_cast<unsigned long>(processId), static_cast<unsigned long>(threadId), message))
    line = kLogLinePlaceholder;
  return line;
}
