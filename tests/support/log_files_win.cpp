/*
 * Helpers for the logging tests: whole files read and written through Win32 calls, UTF-16LE bytes
 * converted by hand, text split at CRLF, and the line a log record should produce. expectedLine
 * builds that line field by field with its own padding helpers, so a test can compare formatLine's
 * output against code that does not use it.
 */
#include "tests/support/log_files_win.h"

#include "tests/support/test_paths_win.h"

namespace {

std::wstring twoDigits(unsigned value) {
  std::wstring text = std::to_wstring(value);
  // Zero-fills the clock fields to two digits: 7 gives "07", 12 stays "12".
  return text.size() < 2 ? L"0" + text : text;
}

std::wstring padRight(std::wstring text, size_t width) {
  // Never truncates: a text longer than width comes back whole, so a long source name widens the
  // line.
  if (text.size() < width) text.append(width - text.size(), L' ');
  return text;
}

std::wstring padLeft(std::wstring text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), L' ');
  return text;
}

}  // namespace

std::string readFileBytes(const std::wstring& path) {
  const std::vector<uint8_t> bytes = ReadWholeFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Success needs both a true WriteFile and a full count written; the handle is closed either way.
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string utf16leBytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    // Low byte first: L'A' (0x0041) gives 0x41 then 0x00, and only the low 16 bits of each wchar_t
    // are kept.
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring fromUtf16le(const std::string& bytes) {
  std::wstring text;
  // The i + 1 test stops before an odd trailing byte, so three bytes give one character.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

std::vector<std::wstring> splitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", begin);
    if (end == std::wstring::npos) {
      // A last piece without CRLF is kept only if it is non-empty: "a\r\nb" gives {"a","b"} and
      // "a\r\n" gives {"a"}.
      if (begin < text.size()) lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
}

std::wstring expectedLine(const LogRecord& record) {
  SYSTEMTIME fields = {};
  // Only hour, minute and second are used, taken from the FILETIME as stored, with no time-zone
  // shift.
  FileTimeToSystemTime(&record.time, &fields);
  static const wchar_t* const names[] = {L"trace", L"debug", L"info", L"notice", L"warning", L"error", L"fatal"};
  // Levels 0 to 6 index the names; any other value, negative ones included, prints "none".
  const wchar_t* name = (record.level >= 0 && record.level <= 6) ? names[record.level] : L"none";
  // Each field is bracketed in turn: the time, the level padded to 7, the source padded to 15, and
  // pid:tid each right-aligned in 5, then the message.
  return L"[" + twoDigits(fields.wHour) + L":" + twoDigits(fields.wMinute) + L":" + twoDigits(fields.wSecond) +
         L"] [" + padRight(name, 7) + L"] [" + padRight(record.source, 15) + L"] [" +
         padLeft(std::to_wstring(record.processId), 5) + L":" + padLeft(std::to_wstring(record.threadId), 5) +
         L"] " + record.message;
}
