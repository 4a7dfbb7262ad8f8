// A loaded PKCS#11 module: the library, its function list, and its
// initialisation, undone in reverse order when the owner goes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tools/pkcs11/pkcs11_types_posix.h"

class Pkcs11Module {
 public:
  // Loads the library at `path`, takes its C_GetFunctionList and initialises
  // it. Null with *error naming the fault: a library that cannot be loaded,
  // one without C_GetFunctionList (not a PKCS#11 module), or a failing
  // C_Initialize.
  static std::shared_ptr<Pkcs11Module> Load(const std::string& path, std::string* error);
  ~Pkcs11Module();
  Pkcs11Module(const Pkcs11Module&) = delete;
  Pkcs11Module& operator=(const Pkcs11Module&) = delete;

  CK_FUNCTION_LIST* functions() const { return functions_; }
  const std::string& path() const { return path_; }

 private:
  Pkcs11Module(void* library, CK_FUNCTION_LIST* functions, std::string path)
      : library_(library), functions_(functions), path_(std::move(path)) {}
  void* library_;
  CK_FUNCTION_LIST* functions_;
  std::string path_;
};

// A module's return value for a message: "0x" and its hex digits.
inline std::string Pkcs11ResultText(CK_RV rv) {
  char text[24];
  snprintf(text, sizeof text, "0x%lX", rv);
  return text;
}
