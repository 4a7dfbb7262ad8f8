// The loader-lock probe: MiniDumpWriteDump can wait for ever while another
// thread holds the loader lock, so the dump is skipped then.
#include <windows.h>

#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

constexpr ULONG kTryOnly = 2;
constexpr ULONG kAcquired = 1;
constexpr ULONG kNotAcquired = 2;

bool succeeded(LONG status) { return status >= 0; }

}  // namespace

bool resolveLoaderLock() {
  CrashGuardState& guard = crashGuard();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  guard.ldrLockLoaderLock = nullptr;
  guard.ldrUnlockLoaderLock = nullptr;
  if (ntdll) {
    guard.ldrLockLoaderLock =
        reinterpret_cast<LdrLockLoaderLockFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    guard.ldrUnlockLoaderLock = reinterpret_cast<LdrUnlockLoaderLockFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
  }
  guard.loaderLockUsable = guard.ldrLockLoaderLock && guard.ldrUnlockLoaderLock;
  return guard.loaderLockUsable;
}

uint32_t probeLoaderLock(bool* busy) {
  const CrashGuardState& guard = crashGuard();
  if (!guard.loaderLockUsable) return ERROR_NOT_SUPPORTED;
  if (!busy) return ERROR_INVALID_PARAMETER;
  *busy = false;
  ULONG disposition = 0;
  ULONG_PTR cookie = 0;
  LONG status = guard.ldrLockLoaderLock(kTryOnly, &disposition, &cookie);
  if (succeeded(status)) {
    if (disposition == kNotAcquired)
      *busy = true;
    else if (disposition == kAcquired)
      status = guard.ldrUnlockLoaderLock(0, cookie);
  }
  return succeeded(status) ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}
