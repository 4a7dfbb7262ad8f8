#include "registrar/redirection_trust_win.h"

SetProcessMitigationPolicyFn ResolveSetProcessMitigationPolicy() {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? reinterpret_cast<SetProcessMitigationPolicyFn>(
                        reinterpret_cast<void*>(GetProcAddress(kernel32, "SetProcessMitigationPolicy")))
                  : nullptr;
}

bool EnforceRedirectionTrust(SetProcessMitigationPolicyFn setPolicy) {
  if (!setPolicy) return false;
  DWORD flags = kEnforceRedirectionTrust;
  return setPolicy(kProcessRedirectionTrustPolicy, &flags, sizeof(flags)) != FALSE;
}
