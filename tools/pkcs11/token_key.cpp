/*
 * Opens a DSA private key in a token and signs digests with it inside the token. Open refuses a
 * type= other than private and opens a read-only, logged-in session whose slot offers CKM_DSA. It
 * then needs exactly one matching private key of type DSA and takes q's byte length as the order
 * size. OpenAnother keeps the key handle and order size over a fresh session. Sign runs C_SignInit
 * and then C_Sign, and accepts only a signature exactly twice the order size.
 */
#include "tools/pkcs11/token_key.h"

#include <vector>

std::unique_ptr<TokenKey> TokenKey::Open(std::shared_ptr<Pkcs11Module> module, const Pkcs11Uri& uri,
                                         const SecretBytes* pin, std::string* error) {
  if (!uri.type.empty() && uri.type != "private") {
    *error = "a signing key is a private key: type=" + uri.type + " cannot sign";
    return nullptr;
  }
  // The final false asks for a read-only session.
  std::unique_ptr<TokenSession> session = TokenSession::Open(std::move(module), uri, pin, CKM_DSA, false, error);
  if (!session) return nullptr;
  CK_OBJECT_HANDLE handle = 0;
  const int found = session->Find(CKO_PRIVATE_KEY, uri, &handle);
  if (found != 1) {
    *error = found == 0 ? "no private key in the token matches the URI"
                        : "more than one private key in the token matches the URI; name one with object= or id=";
    return nullptr;
  }
  CK_ULONG keyType = 0;
  // q is read together with the key type in one call, into a buffer of 512 bytes.
  std::vector<CK_BYTE> q(512);
  CK_ATTRIBUTE attributes[] = {{CKA_KEY_TYPE, &keyType, sizeof keyType}, {CKA_SUBPRIME, q.data(), q.size()}};
  if (session->functions()->C_GetAttributeValue(session->handle(), handle, attributes, 2) != CKR_OK ||
      keyType != CKK_DSA) {
    *error = "the key the URI names is not a DSA key";
    return nullptr;
  }
  // ulValueLen gives the length actually written, which trims the buffer to q.
  q.resize(attributes[1].ulValueLen);
  size_t skip = 0;
  while (skip < q.size() && q[skip] == 0) ++skip;
  // The order size is q's length without leading zeros: a 160-bit q gives 20, so signatures are 40
  // bytes.
  return std::unique_ptr<TokenKey>(new TokenKey(std::move(session), handle, q.size() - skip));
}

std::unique_ptr<TokenKey> TokenKey::OpenAnother(std::string* error) const {
  // Object handles belong to the application, not to one session.
  std::unique_ptr<TokenSession> session = session_->OpenAnother(error);
  if (!session) return nullptr;
  return std::unique_ptr<TokenKey>(new TokenKey(std::move(session), key_, orderBytes_));
}

bool TokenKey::Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const {
  CK_FUNCTION_LIST* f = session_->functions();
  CK_MECHANISM mechanism = {CKM_DSA, nullptr, 0};
  // The digest is copied because C_Sign takes a non-const pointer; it is passed as given, with no
  // truncation here.
  std::vector<CK_BYTE> data(digest, digest + length);
  // r and s, each of orderBytes_, back to back: a 32-byte q gives 64 bytes.
  std::vector<CK_BYTE> out(2 * orderBytes_);
  CK_ULONG outLength = out.size();
  if (f->C_SignInit(session_->handle(), &mechanism, key_) != CKR_OK ||
      f->C_Sign(session_->handle(), data.data(), data.size(), out.data(), &outLength) != CKR_OK ||
      outLength != out.size())
    return false;
  *signature = std::move(out);
  return true;
}
