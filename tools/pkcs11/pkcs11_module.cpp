#include "tools/pkcs11/pkcs11_module.h"

std::shared_ptr<Pkcs11Module> Pkcs11Module::Initialise(void* library, CK_C_GetFunctionList getList,
                                                       const std::string& path, std::string* error) {
  CK_FUNCTION_LIST* functions = nullptr;
  if (!getList || getList(&functions) != CKR_OK || !functions) {
    Unload(library);
    *error = path + " is not a PKCS#11 module (no C_GetFunctionList)";
    return nullptr;
  }
  // Several threads may call the module when it locks with the system's own
  // primitives; a module that cannot is initialised for one thread.
  CK_C_INITIALIZE_ARGS threaded = {};
  threaded.flags = CKF_OS_LOCKING_OK;
  CK_RV rv = functions->C_Initialize(&threaded);
  const bool threads = rv != CKR_CANT_LOCK;
  if (!threads) rv = functions->C_Initialize(nullptr);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
    Unload(library);
    *error = "the PKCS#11 module " + path + " failed to initialise (" + Pkcs11ResultText(rv) + ")";
    return nullptr;
  }
  return std::shared_ptr<Pkcs11Module>(new Pkcs11Module(library, functions, threads));
}

Pkcs11Module::~Pkcs11Module() {
  functions_->C_Finalize(nullptr);
  Unload(library_);
}
