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
  // One more session on the same token for another thread, already logged
  // in: a login holds for every session the module has open on the token.
  // Null with *error when the token opens no more sessions.
  std::unique_ptr<TokenSession> OpenAnother(std::string* error) const;
  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  CK_FUNCTION_LIST* functions() const { return module_->functions(); }
  const Pkcs11Module& module() const { return *module_; }
  CK_SESSION_HANDLE handle() const { return session_; }

  // How many objects of `objectClass` match the URI's object attributes
  // (label, id): counting stops at 2. *object is the first of them.
  int Find(CK_ULONG objectClass, const Pkcs11Uri& uri, CK_OBJECT_HANDLE* object) const;

 private:
  TokenSession(std::shared_ptr<Pkcs11Module> module, CK_SLOT_ID slot, CK_FLAGS flags, CK_SESSION_HANDLE session)
      : module_(std::move(module)), slot_(slot), flags_(flags), session_(session) {}
  std::shared_ptr<Pkcs11Module> module_;
  CK_SLOT_ID slot_;
  CK_FLAGS flags_;  // the session's C_OpenSession flags
  CK_SESSION_HANDLE session_;
};
