/*
 * Loads a PKCS#11 module with dlopen and passes the handle and its C_GetFunctionList to the shared
 * Initialise. Unload closes the handle.
 */
#include <dlfcn.h>

#include "tools/pkcs11/pkcs11_module.h"
#include "tools/pkcs11/token_text.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Load(const std::wstring& widePath, std::string* error) {
  const std::string path = TokenText(widePath);
  // RTLD_NOW resolves every symbol at load, so a missing one fails here. RTLD_LOCAL keeps the
  // module's symbols out of later lookups.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *error = "cannot load the PKCS#11 module " + path + ": " + (why ? why : "unknown reason");
    return nullptr;
  }
  // A null dlsym result goes to Initialise, which reports "not a PKCS#11 module" and unloads.
  return Initialise(library, reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList")), path,
                    error);
}

void Pkcs11Module::Unload(void* library) { dlclose(library); }
