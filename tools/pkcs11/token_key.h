// A DSA private key inside a PKCS#11 token, found by its URI: a session on
// its token, logged in, and the key's handle. It signs with CKM_DSA inside the
// token; its private value never leaves it. Portable: the module is loaded by
// Pkcs11Module.
#pragma once

#include <memory>
#include <string>

#include "tools/pkcs11/token_session.h"
#include "tools/signing/digest_signer.h"

class TokenKey : public DigestSigner {
 public:
  // Finds the one token and the one DSA private key that the URI names, logs
  // in with `pin` (when the token asks for one) and checks that the token
  // offers CKM_DSA. Null with *error naming the fault: no or several tokens
  // or keys matching, a locked token, a wrong or missing PIN, a key that is
  // not DSA, a token without CKM_DSA.
  static std::unique_ptr<TokenKey> Open(std::shared_ptr<Pkcs11Module> module, const Pkcs11Uri& uri,
                                        const SecretBytes* pin, std::string* error);

  // The same key through a session of its own, for another thread; null
  // with *error when the token opens no more sessions.
  std::unique_ptr<TokenKey> OpenAnother(std::string* error) const;
  // Whether several threads may sign, each with its own TokenKey.
  bool threads() const { return session_->module().threads(); }

  std::size_t OrderBytes() const override { return orderBytes_; }
  // Not deterministic: the token chooses k.
  bool Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const override;

 private:
  TokenKey(std::unique_ptr<TokenSession> session, CK_OBJECT_HANDLE key, std::size_t orderBytes)
      : session_(std::move(session)), key_(key), orderBytes_(orderBytes) {}
  std::unique_ptr<TokenSession> session_;
  CK_OBJECT_HANDLE key_;
  std::size_t orderBytes_;
};
