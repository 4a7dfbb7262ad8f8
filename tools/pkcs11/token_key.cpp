#include "tools/pkcs11/token_key.h"

#include <vector>

namespace {

// A fixed-width token field without its padding spaces.
std::string Trimmed(const CK_BYTE* field, size_t width) {
  std::string text(reinterpret_cast<const char*>(field), width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

bool Matches(const std::string& wanted, const CK_BYTE* field, size_t width) {
  return wanted.empty() || wanted == Trimmed(field, width);
}

// The one slot whose token the URI names, with its token information.
bool FindToken(CK_FUNCTION_LIST* f, const Pkcs11Uri& uri, CK_SLOT_ID* slot, CK_TOKEN_INFO* info,
               std::string* error) {
  CK_ULONG count = 0;
  if (f->C_GetSlotList(1, nullptr, &count) != CKR_OK) count = 0;
  std::vector<CK_SLOT_ID> slots(count);
  if (count && f->C_GetSlotList(1, slots.data(), &count) != CKR_OK) count = 0;
  slots.resize(count);
  int found = 0;
  for (CK_SLOT_ID candidate : slots) {
    CK_TOKEN_INFO token{};
    // A slot's free, uninitialised token holds no key.
    if (f->C_GetTokenInfo(candidate, &token) != CKR_OK || !(token.flags & CKF_TOKEN_INITIALIZED)) continue;
    if (!Matches(uri.token, token.label, 32) || !Matches(uri.manufacturer, token.manufacturerID, 32) ||
        !Matches(uri.model, token.model, 16) || !Matches(uri.serial, token.serialNumber, 16))
      continue;
    if (found++ == 0) {
      *slot = candidate;
      *info = token;
    }
  }
  if (found == 1) return true;
  *error = found == 0 ? "no token matches the URI"
                      : std::to_string(found) + " tokens match the URI; name one with token=";
  return false;
}

bool OffersDsa(CK_FUNCTION_LIST* f, CK_SLOT_ID slot) {
  CK_ULONG count = 0;
  if (f->C_GetMechanismList(slot, nullptr, &count) != CKR_OK) return false;
  std::vector<CK_MECHANISM_TYPE> mechanisms(count);
  if (count && f->C_GetMechanismList(slot, mechanisms.data(), &count) != CKR_OK) return false;
  mechanisms.resize(count);
  for (CK_MECHANISM_TYPE mechanism : mechanisms)
    if (mechanism == CKM_DSA) return true;
  return false;
}

bool LogIn(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, const CK_TOKEN_INFO& info, const std::string* pin,
           std::string* error) {
  if (info.flags & CKF_USER_PIN_LOCKED) {
    *error = "the token is locked (its user PIN is blocked)";
    return false;
  }
  if (!pin) {
    if (!(info.flags & CKF_LOGIN_REQUIRED)) return true;
    *error = "the token needs a PIN: give --pin-file FILE or the URI's pin-source";
    return false;
  }
  std::vector<CK_BYTE> bytes(pin->begin(), pin->end());
  const CK_RV rv = f->C_Login(session, CKU_USER, bytes.data(), bytes.size());
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return true;
  if (rv == CKR_PIN_INCORRECT) *error = "wrong PIN for the token";
  else if (rv == CKR_PIN_LOCKED) *error = "the token is locked (its user PIN is blocked)";
  else *error = "login to the token failed (" + Pkcs11ResultText(rv) + ")";
  return false;
}

// The one private key the URI names; *error when there is none or several.
bool FindKey(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, const Pkcs11Uri& uri, CK_OBJECT_HANDLE* key,
             std::string* error) {
  CK_ULONG keyClass = CKO_PRIVATE_KEY;
  std::vector<CK_ATTRIBUTE> wanted = {{CKA_CLASS, &keyClass, sizeof keyClass}};
  std::string label = uri.object;
  std::vector<std::uint8_t> id = uri.id;
  if (!uri.object.empty()) wanted.push_back({CKA_LABEL, &label[0], label.size()});
  if (uri.hasId) wanted.push_back({CKA_ID, id.data(), id.size()});
  CK_OBJECT_HANDLE found[2] = {};
  CK_ULONG count = 0;
  if (f->C_FindObjectsInit(session, wanted.data(), wanted.size()) != CKR_OK) {
    *error = "the token cannot search its objects";
    return false;
  }
  const CK_RV rv = f->C_FindObjects(session, found, 2, &count);
  f->C_FindObjectsFinal(session);
  if (rv == CKR_OK && count == 1) {
    *key = found[0];
    return true;
  }
  *error = count == 0 ? "no private key in the token matches the URI"
                      : "more than one private key in the token matches the URI; name one with object= or id=";
  return false;
}

}  // namespace

std::unique_ptr<TokenKey> TokenKey::Open(std::shared_ptr<Pkcs11Module> module, const Pkcs11Uri& uri,
                                         const std::string* pin, std::string* error) {
  if (!uri.type.empty() && uri.type != "private") {
    *error = "a signing key is a private key: type=" + uri.type + " cannot sign";
    return nullptr;
  }
  CK_FUNCTION_LIST* f = module->functions();
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  if (!FindToken(f, uri, &slot, &info, error)) return nullptr;
  if (!OffersDsa(f, slot)) {
    *error = "the token " + Trimmed(info.label, 32) + " does not offer CKM_DSA";
    return nullptr;
  }
  CK_SESSION_HANDLE session = 0;
  if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
    *error = "cannot open a session on the token " + Trimmed(info.label, 32);
    return nullptr;
  }
  std::unique_ptr<TokenKey> key(new TokenKey(std::move(module), session));
  if (!LogIn(f, session, info, pin, error) || !FindKey(f, session, uri, &key->key_, error)) return nullptr;
  CK_ULONG keyType = 0;
  std::vector<CK_BYTE> q(512);
  CK_ATTRIBUTE attributes[] = {{CKA_KEY_TYPE, &keyType, sizeof keyType}, {CKA_SUBPRIME, q.data(), q.size()}};
  if (f->C_GetAttributeValue(session, key->key_, attributes, 2) != CKR_OK || keyType != CKK_DSA) {
    *error = "the key the URI names is not a DSA key";
    return nullptr;
  }
  q.resize(attributes[1].ulValueLen);
  size_t skip = 0;
  while (skip < q.size() && q[skip] == 0) ++skip;
  key->orderBytes_ = q.size() - skip;
  return key;
}

TokenKey::~TokenKey() { module_->functions()->C_CloseSession(session_); }

bool TokenKey::Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const {
  CK_FUNCTION_LIST* f = module_->functions();
  CK_MECHANISM mechanism = {CKM_DSA, nullptr, 0};
  std::vector<CK_BYTE> data(digest, digest + length);
  std::vector<CK_BYTE> out(2 * orderBytes_);
  CK_ULONG outLength = out.size();
  if (f->C_SignInit(session_, &mechanism, key_) != CKR_OK ||
      f->C_Sign(session_, data.data(), data.size(), out.data(), &outLength) != CKR_OK || outLength != out.size())
    return false;
  *signature = std::move(out);
  return true;
}
