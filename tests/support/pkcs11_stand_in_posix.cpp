// A PKCS#11 module standing in for the token states SoftHSM2 cannot be put
// in: token "locked" has its user PIN blocked, token "no-dsa" offers no
// mechanism at all. Enough of the interface for kpxsign to reach the refusal;
// every other entry stays null, so reaching further would crash the test.
#include <cstring>

#include "tools/pkcs11/pkcs11_types_posix.h"

namespace {

struct StandInToken {
  const char* label;
  CK_FLAGS flags;
  bool offersDsa;
};

constexpr StandInToken kTokens[] = {
    {"locked", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED | CKF_USER_PIN_LOCKED, true},
    {"no-dsa", CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED, false},
};
constexpr CK_ULONG kCount = sizeof kTokens / sizeof kTokens[0];

CK_RV Ok(void*) { return CKR_OK; }

CK_RV SlotList(CK_BBOOL, CK_SLOT_ID* slots, CK_ULONG* count) {
  if (slots)
    for (CK_ULONG i = 0; i < kCount && i < *count; ++i) slots[i] = i;
  *count = kCount;
  return CKR_OK;
}

CK_RV TokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info) {
  std::memset(info, ' ', sizeof info->label + sizeof info->manufacturerID + sizeof info->model +
                             sizeof info->serialNumber);
  std::memcpy(info->label, kTokens[slot].label, std::strlen(kTokens[slot].label));
  info->flags = kTokens[slot].flags;
  return CKR_OK;
}

CK_RV Mechanisms(CK_SLOT_ID slot, CK_MECHANISM_TYPE* mechanisms, CK_ULONG* count) {
  const CK_ULONG offered = kTokens[slot].offersDsa ? 1 : 0;
  if (mechanisms && offered) mechanisms[0] = CKM_DSA;
  *count = offered;
  return CKR_OK;
}

CK_RV OpenSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session) {
  *session = 1;
  return CKR_OK;
}

CK_RV CloseSession(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV Login(CK_SESSION_HANDLE, CK_ULONG, CK_BYTE*, CK_ULONG) { return CKR_PIN_LOCKED; }

CK_FUNCTION_LIST MakeList() {
  CK_FUNCTION_LIST list{};
  list.version = {2, 40};
  list.C_Initialize = Ok;
  list.C_Finalize = Ok;
  list.C_GetSlotList = SlotList;
  list.C_GetTokenInfo = TokenInfo;
  list.C_GetMechanismList = Mechanisms;
  list.C_OpenSession = OpenSession;
  list.C_CloseSession = CloseSession;
  list.C_Login = Login;
  return list;
}

CK_FUNCTION_LIST functionList = MakeList();

}  // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list) {
  *list = &functionList;
  return CKR_OK;
}
