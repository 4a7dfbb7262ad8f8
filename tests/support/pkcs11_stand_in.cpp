// A PKCS#11 module for the tests, in both builds:
// - token "locked" has its user PIN blocked, token "no-dsa" offers no
//   mechanism at all: the states SoftHSM2 cannot be put in;
// - token "signer" (PIN kx-739158) holds the development key pairs as objects
//   "slot1" to "slot10" (id = the slot number) and signs with CKM_DSA: the
//   token kpxsign.exe signs with under Wine, where SoftHSM2 does not run.
// Only the entries kpxsign calls are there; every other one stays null, so
// reaching further would crash the test. Under Windows, C_Initialize loads a
// helper by its bare name, as makers' modules do: "enlist32_probe.dll", which
// the tests plant where a wide DLL search would find it.
// Two environment variables shape a run:
// - PKCS11_STAND_IN_LOG names a file that gets a line per C_Initialize
//   ("initialize threads" or "initialize one thread") and per C_Login ("login");
// - PKCS11_STAND_IN_CANT_LOCK=1 makes it a module that cannot take several
//   threads: C_Initialize with CKF_OS_LOCKING_OK answers CKR_CANT_LOCK, and
//   once initialised without it, a call that comes while another is still
//   inside makes every later C_Sign fail.
#include "tests/support/pkcs11_stand_in.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/pkcs11/pkcs11_types.h"
#include "tools/signing/development_keys.h"

namespace {

struct StandInToken {
  const char* label;
  CK_FLAGS flags;
  bool offersDsa;
};

constexpr StandInToken kTokens[] = {
    {"locked", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_LOCKED, true},
    {"no-dsa", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED, false},
    {"signer", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED, true},
};
constexpr CK_ULONG kCount = sizeof kTokens / sizeof kTokens[0];
constexpr CK_SLOT_ID kSigner = 2;
// Not a run of hex digits: a report line can never hold it by chance.
constexpr char kPin[] = "kx-739158";
// Objects of the signer: the private key of slot N is handle N, its public key N + kPublic.
constexpr CK_OBJECT_HANDLE kPublic = 100;

// Each session remembers its slot, its search and the key it signs with;
// kpxsign opens one per worker on the one login.
struct Session {
  CK_SLOT_ID slot = 0;
  std::vector<CK_OBJECT_HANDLE> found;
  CK_OBJECT_HANDLE signingKey = 0;
};
std::vector<Session> sessions;

Session* SessionOf(CK_SESSION_HANDLE handle) {
  return handle >= 1 && handle <= sessions.size() ? &sessions[handle - 1] : nullptr;
}

bool threads = false;
std::mutex lock;               // taken by every call when threads is set
std::atomic<int> inside{0};    // calls in progress
std::atomic<bool> overlapped{false};

void Log(const char* line) {
  const char* path = std::getenv("PKCS11_STAND_IN_LOG");
  if (!path || !*path) return;
  if (std::FILE* log = std::fopen(path, "a")) {
    std::fprintf(log, "%s\n", line);
    std::fclose(log);
  }
}

// Held for the length of every call: serialises them for several threads,
// notices an overlap for one.
class Entry {
 public:
  Entry() : held_(lock, std::defer_lock) {
    if (threads) held_.lock();
    if (inside.fetch_add(1) != 0) overlapped = true;
  }
  ~Entry() { inside.fetch_sub(1); }

 private:
  std::unique_lock<std::mutex> held_;
};

CK_RV Initialize(void* argument) {
  LoadMakersHelper();
  const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(argument);
  const bool wantsThreads = args && (args->flags & CKF_OS_LOCKING_OK);
  const char* cantLock = std::getenv("PKCS11_STAND_IN_CANT_LOCK");
  if (wantsThreads && cantLock && std::strcmp(cantLock, "1") == 0) return CKR_CANT_LOCK;
  threads = wantsThreads;
  Log(threads ? "initialize threads" : "initialize one thread");
  return CKR_OK;
}

CK_RV Ok(void*) { return CKR_OK; }

CK_RV SlotList(CK_BBOOL, CK_SLOT_ID* slots, CK_ULONG* count) {
  const Entry entry;
  if (slots)
    for (CK_ULONG i = 0; i < kCount && i < *count; ++i) slots[i] = i;
  *count = kCount;
  return CKR_OK;
}

CK_RV TokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  const Entry entry;
  std::memset(info, ' ', sizeof info->label + sizeof info->manufacturerID + sizeof info->model +
                             sizeof info->serialNumber);
  std::memcpy(info->label, kTokens[slot].label, std::strlen(kTokens[slot].label));
  info->flags = kTokens[slot].flags;
  return CKR_OK;
}

CK_RV Mechanisms(CK_SLOT_ID slot, CK_MECHANISM_TYPE* mechanisms, CK_ULONG* count) {
  const Entry entry;
  const CK_ULONG offered = kTokens[slot].offersDsa ? 1 : 0;
  if (mechanisms && offered) mechanisms[0] = CKM_DSA;
  *count = offered;
  return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID slot, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
  const Entry entry;
  sessions.push_back({slot, {}, 0});
  *session = sessions.size();
  return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE) {
  const Entry entry;
  return CKR_OK;
}

CK_RV Login(CK_SESSION_HANDLE handle, CK_ULONG, CK_BYTE* pin, CK_ULONG length) {
  const Entry entry;
  Log("login");
  const Session* session = SessionOf(handle);
  if (!session || session->slot != kSigner) return CKR_PIN_LOCKED;
  return length == std::strlen(kPin) && std::memcmp(pin, kPin, length) == 0 ? CKR_OK : CKR_PIN_INCORRECT;
}

// The key pair of a handle, or false for none.
bool KeyOf(CK_OBJECT_HANDLE object, DsaPrivateKey* key) {
  return GetDevelopmentKey(static_cast<std::uint32_t>(object % kPublic), key);
}

bool ObjectMatches(CK_OBJECT_HANDLE object, const CK_ATTRIBUTE* wanted, CK_ULONG count) {
  const std::uint32_t slot = static_cast<std::uint32_t>(object % kPublic);
  const std::string label = "slot" + std::to_string(slot);
  const CK_BYTE id = static_cast<CK_BYTE>(slot);
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE& a = wanted[i];
    const bool matches =
        a.type == CKA_CLASS   ? *static_cast<const CK_ULONG*>(a.pValue) ==
                                    (object > kPublic ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY)
        : a.type == CKA_LABEL ? a.ulValueLen == label.size() && std::memcmp(a.pValue, label.data(), label.size()) == 0
        : a.type == CKA_ID    ? a.ulValueLen == 1 && *static_cast<const CK_BYTE*>(a.pValue) == id
                              : false;
    if (!matches) return false;
  }
  return true;
}

CK_RV FindInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE* wanted, CK_ULONG count) {
  const Entry entry;
  Session* session = SessionOf(handle);
  if (!session) return CKR_FUNCTION_FAILED;
  session->found.clear();
  if (session->slot != kSigner) return CKR_OK;
  for (CK_OBJECT_HANDLE slot = 1; slot <= 10; ++slot)
    for (CK_OBJECT_HANDLE object : {slot, slot + kPublic})
      if (ObjectMatches(object, wanted, count)) session->found.push_back(object);
  return CKR_OK;
}

CK_RV Find(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE* objects, CK_ULONG most, CK_ULONG* count) {
  const Entry entry;
  Session* session = SessionOf(handle);
  if (!session) return CKR_FUNCTION_FAILED;
  *count = 0;
  while (*count < most && !session->found.empty()) {
    objects[(*count)++] = session->found.front();
    session->found.erase(session->found.begin());
  }
  return CKR_OK;
}

CK_RV FindFinal(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV Put(CK_ATTRIBUTE* attribute, const void* value, CK_ULONG length) {
  const CK_ULONG room = attribute->ulValueLen;
  attribute->ulValueLen = length;
  if (!attribute->pValue) return CKR_OK;
  if (room < length) return CKR_BUFFER_TOO_SMALL;
  std::memcpy(attribute->pValue, value, length);
  return CKR_OK;
}

CK_RV Attributes(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, CK_ULONG count) {
  const Entry entry;
  DsaPrivateKey key;
  if (!KeyOf(object, &key)) return CKR_KEY_HANDLE_INVALID;
  const bool isPublic = object > kPublic;
  const CK_ULONG keyType = CKK_DSA;
  CK_RV rv = CKR_OK;
  for (CK_ULONG i = 0; i < count && rv == CKR_OK; ++i) {
    CK_ATTRIBUTE* a = &attributes[i];
    const std::vector<std::uint8_t>* number = a->type == CKA_PRIME      ? &key.p
                                              : a->type == CKA_SUBPRIME ? &key.q
                                              : a->type == CKA_BASE     ? &key.g
                                              : a->type == CKA_VALUE    ? (isPublic ? &key.y : nullptr)
                                                                        : nullptr;
    if (a->type == CKA_KEY_TYPE) rv = Put(a, &keyType, sizeof keyType);
    else if (number) rv = Put(a, number->data(), number->size());
    else rv = a->type == CKA_VALUE ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
  }
  return rv;
}

CK_RV SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key) {
  const Entry entry;
  Session* session = SessionOf(handle);
  if (!session) return CKR_FUNCTION_FAILED;
  if (mechanism->mechanism != CKM_DSA) return CKR_MECHANISM_INVALID;
  if (key < 1 || key > 10) return CKR_KEY_HANDLE_INVALID;
  session->signingKey = key;
  return CKR_OK;
}

CK_RV Sign(CK_SESSION_HANDLE handle, CK_BYTE* data, CK_ULONG length, CK_BYTE* signature, CK_ULONG* signatureLength) {
  const Entry entry;
  // Long enough for a second thread to come in while this one is inside.
  if (!threads) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Session* session = SessionOf(handle);
  if (!session || !session->signingKey) return CKR_OPERATION_NOT_INITIALIZED;
  if (overlapped) return CKR_FUNCTION_FAILED;
  std::vector<std::uint8_t> out;
  if (!DsaSignDigestWithDevelopmentKey(data, length, static_cast<std::uint32_t>(session->signingKey), &out))
    return CKR_FUNCTION_FAILED;
  session->signingKey = 0;
  CK_ATTRIBUTE result = {0, signature, *signatureLength};
  const CK_RV rv = Put(&result, out.data(), out.size());
  *signatureLength = result.ulValueLen;
  return rv;
}

CK_FUNCTION_LIST MakeList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 40};
  list.C_Initialize = Initialize;
  list.C_Finalize = Ok;
  list.C_GetSlotList = SlotList;
  list.C_GetTokenInfo = TokenInfo;
  list.C_GetMechanismList = Mechanisms;
  list.C_OpenSession = OpenSession;
  list.C_CloseSession = CloseSession;
  list.C_Login = Login;
  list.C_FindObjectsInit = FindInit;
  list.C_FindObjects = Find;
  list.C_FindObjectsFinal = FindFinal;
  list.C_GetAttributeValue = Attributes;
  list.C_SignInit = SignInit;
  list.C_Sign = Sign;
  return list;
}

CK_FUNCTION_LIST functionList = MakeList();

}  // namespace

// Exported by pkcs11_stand_in.def under Windows; the build host exports every
// symbol of the module.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  *list = &functionList;
  return CKR_OK;
}
