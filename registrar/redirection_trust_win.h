// Asks Windows itself to refuse, in this process, the junctions and links
// that a non-administrator created (the redirection trust mitigation of
// Windows 10 and later). The trusted-place checks stay: older systems lack
// the mitigation, and it says nothing of permissions.
#pragma once

#include <windows.h>

using SetProcessMitigationPolicyFn = BOOL(WINAPI*)(int policy, void* buffer, SIZE_T size);

// The mitigation's number and its "enforce" flag, as the system headers of
// Windows 10 2004 name them (older headers lack both).
constexpr int kProcessRedirectionTrustPolicy = 16;
constexpr DWORD kEnforceRedirectionTrust = 0x1;

// The system's entry, or null where it has none.
SetProcessMitigationPolicyFn ResolveSetProcessMitigationPolicy();

// True when the system took the policy; false when the entry is missing or
// the system does not know the policy, which the caller ignores.
bool EnforceRedirectionTrust(SetProcessMitigationPolicyFn setPolicy);
