#include <windows.h>

#include <vector>

#include "cmnos/library_load_win.h"
#include "tools/pkcs11/pkcs11_module.h"
#include "tools/pkcs11/token_text.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Load(const std::wstring& givenPath, std::string* error) {
  // The loader's folder search takes a full path only.
  std::vector<wchar_t> full(givenPath.size() + MAX_PATH + 1);
  DWORD length = GetFullPathNameW(givenPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length + 1);
    length = GetFullPathNameW(givenPath.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  const std::string path = TokenText(givenPath);
  HMODULE library = length && length < full.size() ? LoadLibraryFromItsFolder(full.data()) : nullptr;
  if (!library) {
    *error = "cannot load the PKCS#11 module " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  // GetProcAddress gives a generic function pointer; the entry's type is the standard's.
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(
      reinterpret_cast<void*>(GetProcAddress(library, "C_GetFunctionList")));
  return Initialise(library, getList, path, error);
}

void Pkcs11Module::Unload(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
