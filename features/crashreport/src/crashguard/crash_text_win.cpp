/*
 * Builds the crash report's paths, lines, dump file names and dump types, and reads registry query
 * outcomes, without system calls of its own. The line builders empty the caller's buffer and then
 * fill it through appendBounded, so a report needs no heap at crash time. The path helpers return
 * std::wstring and join a folder and a name with a single backslash.
 */
#include "features/crashreport/src/crashguard/crash_text_win.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

// An empty folder stays empty, giving a bare file name. Only a backslash counts as an ending
// separator, so "logs/" still gets one.
std::wstring withTrailingBackslash(const std::wstring& folder) {
  if (folder.empty() || folder.back() == L'\\') return folder;
  return folder + L'\\';
}

}  // namespace

std::wstring crashLogPathFor(const std::wstring& folder) { return withTrailingBackslash(folder) + kCrashLogName; }

std::wstring dbgHelpPathIn(const std::wstring& folder) { return withTrailingBackslash(folder) + kDbgHelpName; }

std::vector<size_t> folderTreePrefixes(const std::wstring& folder) {
  std::vector<size_t> lengths;
  for (size_t i = 1; i < folder.size(); ++i)
    if (folder[i] == L'\\' && folder[i - 1] != L'\\') lengths.push_back(i);
  if (!folder.empty() && folder.back() != L'\\') lengths.push_back(folder.size());
  return lengths;
}

void appendBounded(wchar_t* out, size_t capacity, const wchar_t* text) {
  if (capacity == 0) return;
  // Bounded to capacity - 1, so an unterminated buffer counts as full, and each copy keeps one
  // slot for the NUL. With capacity 8 and "ab", only "cdefg" fits, ending at "abcdefg".
  size_t length = wcsnlen(out, capacity - 1);
  while (*text && length + 1 < capacity) out[length++] = *text++;
  out[length] = L'\0';
}

// At most eight hex digits and a NUL, which twelve characters hold.
void formatHex(uint32_t value, wchar_t (&out)[12]) {
  // _itow treats the value as unsigned for every radix but 10.
  _itow(static_cast<int>(value), out, 16);
}

void formatExceptionLine(uint32_t address, uint32_t code, wchar_t* out, size_t capacity) {
  wchar_t addressText[12];
  wchar_t codeText[12];
  formatHex(address, addressText);
  formatHex(code, codeText);
  // Emptied first because appendBounded adds after whatever the buffer holds. With capacity 4 the
  // line stops at "Unh".
  if (capacity) out[0] = L'\0';
  appendBounded(out, capacity, L"Unhandled exception: Address=");
  appendBounded(out, capacity, addressText);
  appendBounded(out, capacity, L" Code=");
  appendBounded(out, capacity, codeText);
  appendBounded(out, capacity, L"\r\n");
}

void formatDumpReport(uint32_t status, wchar_t* out, size_t capacity) {
  if (capacity) out[0] = L'\0';
  appendBounded(out, capacity, L"====================\r\n");
  // Success prints no number. Any other status, whether a Windows error or an HRESULT such as
  // 0x8007000E, is printed in hex, so error 82 reads 52.
  if (status == 0) {
    appendBounded(out, capacity, L"Minidump saved successfully.");
    return;
  }
  wchar_t statusText[12];
  formatHex(status, statusText);
  appendBounded(out, capacity, L"Minidump generation failed with error: ");
  appendBounded(out, capacity, statusText);
}

void formatDumpFileName(uint32_t timeHigh, uint32_t timeLow, wchar_t* out, size_t capacity) {
  // _snwprintf leaves no terminator when the text fills or overflows capacity, hence the NUL
  // forced into the last slot. The two numbers are printed back to back, so 0 and 0 give
  // unp00.mdmp.
  _snwprintf(out, capacity, L"unp%u%u.mdmp", timeHigh, timeLow);
  if (capacity) out[capacity - 1] = L'\0';
}

uint32_t dumpTypeForAttempt(int failedAttempts) {
  uint32_t type = kFullDumpType;
  // First the costly streams (thread info, token information), then
  // everything but the handle data.
  if (failedAttempts >= 1) type &= ~0x41800u;
  // Worked through: 0x41164 without 0x41800 is 0x164 after one failure, and without 0x160 is 0x4
  // after two. A larger count changes nothing more.
  if (failedAttempts >= 2) type &= ~0x160u;
  return type;
}

bool isSupportedWindows(DWORD platformId, DWORD major, DWORD minor) {
  // 5.0 fails, 5.1 passes, as does any major above 5. Any platform other than NT fails.
  return platformId == VER_PLATFORM_WIN32_NT && (major > 5 || (major == 5 && minor > 0));
}

uint32_t productStringFromQuery(LONG status, DWORD type, const wchar_t* buffer, DWORD bytesReturned,
                                DWORD bufferBytes, std::wstring& text) {
  text.clear();
  // Any query error, ERROR_MORE_DATA among them, is returned unchanged with empty text.
  if (status != ERROR_SUCCESS) return static_cast<uint32_t>(status);
  // A value of any other type, REG_EXPAND_SZ included, is success with empty text.
  if (type != REG_SZ) return ERROR_SUCCESS;
  // A value that fills the buffer may have lost its end.
  if (bytesReturned >= bufferBytes) return ERROR_BUFFER_OVERFLOW;
  // The length stops at the first NUL within the buffer, so 18 returned bytes of an
  // eight-character folder and its NUL give eight characters.
  text.assign(buffer, wcsnlen(buffer, bufferBytes / sizeof(wchar_t)));
  return ERROR_SUCCESS;
}
