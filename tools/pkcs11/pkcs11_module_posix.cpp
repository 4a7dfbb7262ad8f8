#include <dlfcn.h>

#include "tools/pkcs11/pkcs11_module_posix.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Load(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    *error = "cannot load the PKCS#11 module " + path + ": " + (why ? why : "unknown reason");
    return nullptr;
  }
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getList || getList(&functions) != CKR_OK || !functions) {
    dlclose(library);
    *error = path + " is not a PKCS#11 module (no C_GetFunctionList)";
    return nullptr;
  }
  const CK_RV rv = functions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    dlclose(library);
    *error = "the PKCS#11 module " + path + " failed to initialise (" + Pkcs11ResultText(rv) + ")";
    return nullptr;
  }
  return std::shared_ptr<Pkcs11Module>(new Pkcs11Module(library, functions, path));
}

Pkcs11Module::~Pkcs11Module() {
  functions_->C_Finalize(nullptr);
  dlclose(library_);
}
