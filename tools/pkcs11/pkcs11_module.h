// A loaded PKCS#11 module: the library, its function list, and its
// initialisation, undone in reverse order when the owner goes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/pkcs11/pkcs11_types.h"

class Pkcs11Module {
 public:
  // Loads the library at `path`, takes its C_GetFunctionList and initialises
  // it. Null with *error naming the fault: a library that cannot be loaded,
  // one without C_GetFunctionList (not a PKCS#11 module), or a failing
  // C_Initialize. It is initialised for several threads (CKF_OS_LOCKING_OK)
  // when it can be. Under Windows the path is made full and the module's own
  // imports come from its folder and the system folder only.
  static std::shared_ptr<Pkcs11Module> Load(const std::wstring& path, std::string* error);
  ~Pkcs11Module();
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  CK_FUNCTION_LIST* functions() const { return functions_; }
  // Whether the module took CKF_OS_LOCKING_OK: several threads may call it,
  // each with its own session. False when it answered CKR_CANT_LOCK.
  bool threads() const { return threads_; }

 private:
  Pkcs11Module(void* library, CK_FUNCTION_LIST* functions, bool threads)
      : library_(library), functions_(functions), threads_(threads) {}
  // Initialises the module found at `library`; unloads it and says why when
  // it is no PKCS#11 module or does not initialise.
  static std::shared_ptr<Pkcs11Module> Initialise(void* library, CK_C_GetFunctionList getList,
                                                  const std::string& path, std::string* error);
  static void Unload(void* library);
  void* library_;  // the dlopen handle or the HMODULE
  CK_FUNCTION_LIST* functions_;
  bool threads_;
};

// A module's return value for a message: "0x" and its hex digits.
inline std::string Pkcs11ResultText(CK_RV rv) {
  char text[24];
  snprintf(text, sizeof text, "0x%lX", rv);
  return text;
}
