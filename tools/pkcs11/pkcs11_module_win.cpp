#include <windows.h>

#include <string>

#include "cmnos/library_load_win.h"
#include "tools/pkcs11/pkcs11_module.h"
#include "tools/pkcs11/token_text.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Load(const std::wstring& givenPath, std::string* error) {
  // The loader's folder search takes a full path only.
  const DWORD size = GetFullPathNameW(givenPath.c_str(), 0, nullptr, nullptr);
  std::wstring full(size, L'\0');
  const DWORD length = size ? GetFullPathNameW(givenPath.c_str(), size, &full[0], nullptr) : 0;
  const std::string path = TokenText(givenPath);
  HMODULE library = length && length < size ? LoadLibraryFromItsFolder(full.c_str()) : nullptr;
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
