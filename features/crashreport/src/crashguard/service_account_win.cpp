#include "features/crashreport/src/crashguard/service_account_win.h"

#include "cmnos/scoped_handle_win.h"
#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

struct ScopedSidTraits {
  static PSID InvalidValue() { return nullptr; }
  static void Free(PSID sid) { FreeSid(sid); }
};
using ScopedSid = ScopedGeneric<PSID, ScopedSidTraits>;

constexpr DWORD kServiceRids[] = {SECURITY_LOCAL_SYSTEM_RID, SECURITY_LOCAL_SERVICE_RID,
                                  SECURITY_NETWORK_SERVICE_RID};
constexpr DWORD kTokenUserBytes = 76;

ScopedSid ntAuthoritySid(DWORD rid) {
  SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
  PSID sid = nullptr;
  if (!AllocateAndInitializeSid(&authority, 1, rid, 0, 0, 0, 0, 0, 0, 0, &sid)) return ScopedSid();
  return ScopedSid(sid);
}

}  // namespace

bool isServiceAccountSid(PSID sid) {
  if (!sid || !IsValidSid(sid)) return false;
  for (DWORD rid : kServiceRids) {
    ScopedSid known = ntAuthoritySid(rid);
    if (!known.is_valid()) return false;
    if (EqualSid(sid, known.get())) return true;
  }
  return false;
}

bool processUserMatches(bool (*matches)(PSID user)) {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
  ScopedKernelHandle token(rawToken);
  // TOKEN_USER and the SID it points at, aligned for the structure.
  alignas(TOKEN_USER) BYTE buffer[kTokenUserBytes] = {};
  DWORD length = 0;
  if (!GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &length)) return false;
  return matches(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
}

bool isServiceAccount() { return processUserMatches(isServiceAccountSid); }
