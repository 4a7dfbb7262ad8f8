#include <cstdlib>

#include "tools/pkcs11/token_text.h"
#include "tools/signing/open_file.h"

std::string TokenText(const std::wstring& text) { return PosixPathBytes(text); }

// Widened byte by byte, so that OpenFile and TokenText give the same bytes back.
std::wstring TokenPath(const std::string& bytes) {
  std::wstring path;
  for (char c : bytes) path += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

std::wstring TokenModuleFromEnvironment() {
  const char* value = std::getenv("KPXSIGN_PKCS11_MODULE");
  return value ? TokenPath(value) : std::wstring();
}

bool NamesItsFolder(const std::wstring& path) { return path.find(L'/') != std::wstring::npos; }
