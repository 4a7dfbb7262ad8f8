// A logged-in session on the one token a "pkcs11:" URI names, and the search
// for the one object it names there. Closed when the owner goes; it keeps
// its module loaded until then.
#pragma once

#include <memory>
#include <string>

#include "tools/pkcs11/pkcs11_module.h"
#include "tools/pkcs11/pkcs11_uri.h"
#include "tools/pkcs11/secret_bytes.h"

class TokenSession {
 public:
  // Finds the one initialised token that matches the URI's token attributes,
  // checks that it offers `mechanism`, opens a session (read-write when asked)
  // and logs in with `pin` when one is given or the token asks for one. Null
  // with *error naming the fault: no or several tokens, a token without the
  // mechanism, a locked token, a wrong or missing PIN.
  static std::unique_ptr<TokenSession> Open(std::shared_ptr<Pkcs11Module> module, const Pkcs11Uri& uri,
                                            const SecretBytes* pin, CK_MECHANISM_TYPE mechanism, bool readWrite,
                                            std::string* error);
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  CK_FUNCTION_LIST* functions() const { return module_->functions(); }
  CK_SESSION_HANDLE handle() const { return session_; }

  // How many objects of `objectClass` match the URI's object attributes
  // (label, id): counting stops at 2. *object is the first of them.
  int Find(CK_ULONG objectClass, const Pkcs11Uri& uri, CK_OBJECT_HANDLE* object) const;

 private:
  TokenSession(std::shared_ptr<Pkcs11Module> module, CK_SESSION_HANDLE session)
      : module_(std::move(module)), session_(session) {}
  std::shared_ptr<Pkcs11Module> module_;
  CK_SESSION_HANDLE session_;
};
