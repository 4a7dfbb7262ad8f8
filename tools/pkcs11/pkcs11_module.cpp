#include "tools/pkcs11/pkcs11_module.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Initialise(void* library, CK_C_GetFunctionList getList,
                                                       const std::string& path, std::string* error) {
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getList || getList(&functions) != CKR_OK || !functions) {
    Unload(library);
    *error = path + " is not a PKCS#11 module (no C_GetFunctionList)";
    return nullptr;
  }
  const CK_RV rv = functions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    Unload(library);
    *error = "the PKCS#11 module " + path + " failed to initialise (" + Pkcs11ResultText(rv) + ")";
    return nullptr;
  }
  return std::shared_ptr<Pkcs11Module>(new Pkcs11Module(library, functions));
}

Pkcs11Module::~Pkcs11Module() {
  functions_->C_Finalize(nullptr);
  Unload(library_);
}
