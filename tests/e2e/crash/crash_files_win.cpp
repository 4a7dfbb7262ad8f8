#include "tests/e2e/crash/crash_files_win.h"

#include <cstdint>
#include <cwctype>

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

namespace {

uint64_t asNumber(FILETIME time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

bool allDigits(const std::wstring& text) {
  if (text.empty()) return false;
  for (wchar_t c : text)
    if (!iswdigit(c)) return false;
  return true;
}

}  // namespace

bool IsDumpNameBetween(const std::wstring& name, FILETIME before, FILETIME after) {
  const std::wstring prefix = L"unp", suffix = L".mdmp";
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, 3, prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::wstring digits = name.substr(3, name.size() - 3 - suffix.size());
  if (!allDigits(digits)) return false;
  // The high half moves only every seven minutes: one of the two ends names it.
  for (DWORD high : {before.dwHighDateTime, after.dwHighDateTime}) {
    const std::wstring highText = std::to_wstring(high);
    if (digits.compare(0, highText.size(), highText) != 0) continue;
    const std::wstring lowText = digits.substr(highText.size());
    if (!allDigits(lowText) || (lowText.size() > 1 && lowText[0] == L'0') || lowText.size() > 10) continue;
    const uint64_t time = (static_cast<uint64_t>(high) << 32) | std::stoull(lowText);
    if (time >= asNumber(before) && time <= asNumber(after)) return true;
  }
  return false;
}

std::string CrashLogOf(const std::string& code, const std::string& dumpStatus) {
  // Each "\r\n" of the report goes through text mode and becomes CR CR LF.
  return "Unhandled exception: Address=10 Code=" + code + "\r\r\n====================\r\r\n" + dumpStatus;
}
