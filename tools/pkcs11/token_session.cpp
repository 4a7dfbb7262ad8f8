/*
 * Opens a session on the one token a URI names. Open looks through the slots for an initialised
 * token whose label, manufacturer, model and serial match the URI, checks that the slot lists the
 * wanted mechanism, opens a serial session (read-write when asked) and logs in. Each TokenSession
 * closes its handle in its destructor. OpenAnother opens one more session on the same slot with
 * the same flags and shares the module. Find searches a session's objects by class, label and id.
 */
#include "tools/pkcs11/token_session.h"

#include <vector>

namespace {

// A fixed-width token field without its padding spaces.
std::string Trimmed(const CK_BYTE* field, size_t width) {
  // Token fields have a fixed width; trailing spaces and NULs are dropped, so "release" padded to
  // 32 bytes compares as "release".
  std::string text(reinterpret_cast<const char*>(field), width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

bool Matches(const std::string& wanted, const CK_BYTE* field, size_t width) {
  // An attribute the URI leaves empty matches any token.
  return wanted.empty() || wanted == Trimmed(field, width);
}

// The one slot whose token the URI names, with its token information.
bool FindToken(CK_FUNCTION_LIST* f, const Pkcs11Uri& uri, CK_SLOT_ID* slot, CK_TOKEN_INFO* info,
               std::string* error) {
  CK_ULONG count = 0;
  // The first argument asks only for slots with a token present. A failed call leaves no slots, so
  // the result is "no token matches".
  if (f->C_GetSlotList(1, nullptr, &count) != CKR_OK) count = 0;
  std::vector<CK_SLOT_ID> slots(count);
  // The second call may report fewer slots, and the resize below keeps only those.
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
    // The first match is kept while counting goes on, so two matches give "2 tokens match the
    // URI".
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

// Uses the same two-call pattern; a failed call counts as not offered.
bool Offers(CK_FUNCTION_LIST* f, CK_SLOT_ID slot, CK_MECHANISM_TYPE wanted) {
  CK_ULONG count = 0;
  if (f->C_GetMechanismList(slot, nullptr, &count) != CKR_OK) return false;
  std::vector<CK_MECHANISM_TYPE> mechanisms(count);
  if (count && f->C_GetMechanismList(slot, mechanisms.data(), &count) != CKR_OK) return false;
  mechanisms.resize(count);
  for (CK_MECHANISM_TYPE mechanism : mechanisms)
    if (mechanism == wanted) return true;
  return false;
}

// A locked token is refused before any login attempt. Without a PIN, a token that needs no login
// is accepted without calling C_Login.
bool LogIn(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE session, const CK_TOKEN_INFO& info, const SecretBytes* pin,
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
  // C_Login only reads the PIN (the standard's pointer is not const); handing
  // over the secret's own bytes leaves no copy to wipe.
  const CK_RV rv = f->C_Login(session, CKU_USER, const_cast<CK_BYTE*>(pin->data()), pin->size());
  // A session that is already logged in counts as success.
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return true;
  if (rv == CKR_PIN_INCORRECT) *error = "wrong PIN for the token";
  else if (rv == CKR_PIN_LOCKED) *error = "the token is locked (its user PIN is blocked)";
  else *error = "login to the token failed (" + Pkcs11ResultText(rv) + ")";
  return false;
}

// Any mechanism not listed is named "the mechanism".
const char* MechanismName(CK_MECHANISM_TYPE mechanism) {
  switch (mechanism) {
    case CKM_DSA:
      return "CKM_DSA";
    case CKM_DSA_KEY_PAIR_GEN:
      return "CKM_DSA_KEY_PAIR_GEN";
    case CKM_DSA_PARAMETER_GEN:
      return "CKM_DSA_PARAMETER_GEN";
  }
  return "the mechanism";
}

}  // namespace

std::unique_ptr<TokenSession> TokenSession::Open(std::shared_ptr<Pkcs11Module> module, const Pkcs11Uri& uri,
                                                 const SecretBytes* pin, CK_MECHANISM_TYPE mechanism,
                                                 bool readWrite, std::string* error) {
  CK_FUNCTION_LIST* f = module->functions();
  CK_SLOT_ID slot = 0;
  CK_TOKEN_INFO info{};
  if (!FindToken(f, uri, &slot, &info, error)) return nullptr;
  if (!Offers(f, slot, mechanism)) {
    *error = "the token " + Trimmed(info.label, 32) + " does not offer " + MechanismName(mechanism);
    return nullptr;
  }
  CK_SESSION_HANDLE handle = 0;
  // CKF_SERIAL_SESSION is always set; CKF_RW_SESSION only when readWrite is true.
  const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
  if (f->C_OpenSession(slot, flags, nullptr, nullptr, &handle) != CKR_OK) {
    *error = "cannot open a session on the token " + Trimmed(info.label, 32);
    return nullptr;
  }
  // The TokenSession is built before login, so its destructor closes the handle if login fails.
  std::unique_ptr<TokenSession> session(new TokenSession(std::move(module), slot, flags, handle));
  if (!LogIn(f, handle, info, pin, error)) return nullptr;
  return session;
}

std::unique_ptr<TokenSession> TokenSession::OpenAnother(std::string* error) const {
  CK_SESSION_HANDLE handle = 0;
  const CK_RV rv = functions()->C_OpenSession(slot_, flags_, nullptr, nullptr, &handle);
  if (rv != CKR_OK) {
    *error = "cannot open one more session on the token (" + Pkcs11ResultText(rv) + ")";
    return nullptr;
  }
  // Copies module_, so the module stays shared while this session exists. No login is done here.
  return std::unique_ptr<TokenSession>(new TokenSession(module_, slot_, flags_, handle));
}

// The result of C_CloseSession is ignored.
TokenSession::~TokenSession() { functions()->C_CloseSession(session_); }

// Returns how many objects match, capped at 2, and puts the first in *object. label and id are
// copied because the attribute pointers are non-const.
int TokenSession::Find(CK_ULONG objectClass, const Pkcs11Uri& uri, CK_OBJECT_HANDLE* object) const {
  CK_FUNCTION_LIST* f = functions();
  std::vector<CK_ATTRIBUTE> wanted = {{CKA_CLASS, &objectClass, sizeof objectClass}};
  std::string label = uri.object;
  std::vector<std::uint8_t> id = uri.id;
  // The class is always matched; the label only when given, and the id only when hasId is true.
  if (!uri.object.empty()) wanted.push_back({CKA_LABEL, &label[0], label.size()});
  if (uri.hasId) wanted.push_back({CKA_ID, id.data(), id.size()});
  // At most two are fetched, which is enough to tell none, one and several apart; 2 means two or
  // more.
  CK_OBJECT_HANDLE found[2] = {};
  CK_ULONG count = 0;
  // A failed search start counts as no match.
  if (f->C_FindObjectsInit(session_, wanted.data(), wanted.size()) != CKR_OK) return 0;
  if (f->C_FindObjects(session_, found, 2, &count) != CKR_OK) count = 0;
  // C_FindObjectsFinal is called even after a failed C_FindObjects, so the search is always
  // closed.
  f->C_FindObjectsFinal(session_);
  *object = found[0];
  return static_cast<int>(count);
}
