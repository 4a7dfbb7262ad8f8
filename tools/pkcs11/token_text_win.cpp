/*
 * Converts between the tools' wide paths and the UTF-8 bytes of URIs and messages through
 * WideCharToMultiByte and MultiByteToWideChar, and reads the module variable as wide text.
 */
#include <windows.h>

#include "tools/pkcs11/token_text.h"

std::string TokenText(const std::wstring& text) {
  if (text.empty()) return {};
  // A first call with no buffer gives the byte count; the input length is passed explicitly, so no
  // terminator is counted. A failed conversion gives 0 and so an empty string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(length > 0 ? length : 0, '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], length, nullptr, nullptr);
  return out;
}

// Bytes that are not UTF-8 become U+FFFD, and the path then names no file.
std::wstring TokenPath(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(length > 0 ? length : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], length);
  return out;
}

std::wstring TokenModuleFromEnvironment() {
  const DWORD size = GetEnvironmentVariableW(L"KPXSIGN_PKCS11_MODULE", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(L"KPXSIGN_PKCS11_MODULE", &value[0], size);
  // The first call's size counts the terminating null and the second call's length does not: a
  // 5-character value gives 6, then 5. A length not below size leaves the value empty.
  value.resize(length < size ? length : 0);
  return value;
}

// "C:x.dll" names no folder: it is relative to the drive's current directory.
bool NamesItsFolder(const std::wstring& path) { return path.find_first_of(L"\\/") != std::wstring::npos; }
