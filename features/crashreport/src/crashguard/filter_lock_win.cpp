// Keeps the guard's filter in place: later calls of SetUnhandledExceptionFilter
// anywhere in the process return null at once and change nothing.
#include <windows.h>

#include <cstring>

#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

// xor eax, eax; ret 4; nop; nop; nop
constexpr unsigned char kReturnNull[8] = {0x31, 0xC0, 0xC2, 0x04, 0x00, 0x90, 0x90, 0x90};

void* filterApi(const wchar_t* kernelName) {
  HMODULE kernel = GetModuleHandleW(kernelName);
  if (!kernel) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(kernel, "SetUnhandledExceptionFilter"));
}

// Writes 8 bytes of code; false when the code cannot be made writable.
bool writeCode(void* code, const void* bytes, bool* protectionRestored) {
  DWORD oldProtection = 0;
  if (!VirtualProtect(code, sizeof(kReturnNull), PAGE_EXECUTE_READWRITE, &oldProtection)) return false;
  std::memcpy(code, bytes, sizeof(kReturnNull));
  FlushInstructionCache(GetCurrentProcess(), code, sizeof(kReturnNull));
  DWORD ignored = 0;
  *protectionRestored = VirtualProtect(code, sizeof(kReturnNull), oldProtection, &ignored) != FALSE;
  return true;
}

}  // namespace

bool lockFilterApi() {
  CrashGuardState& guard = crashGuard();
  void* code = filterApi(L"Kernel32.dll");
  if (!code) return false;
  uint32_t original[2];
  std::memcpy(original, code, sizeof(original));
  bool restored = false;
  // Saved only once the bytes are really replaced, so that an unlock never
  // writes back bytes that were never taken away.
  if (!writeCode(code, kReturnNull, &restored)) return false;
  guard.savedFilterApiBytes[0] = original[0];
  guard.savedFilterApiBytes[1] = original[1];
  return restored;
}

bool unlockFilterApi() {
  CrashGuardState& guard = crashGuard();
  if (guard.savedFilterApiBytes[0] == 0 && guard.savedFilterApiBytes[1] == 0) return false;
  void* code = filterApi(L"KERNEL32.DLL");
  bool restored = false;
  const bool written = code && writeCode(code, guard.savedFilterApiBytes, &restored);
  // Written back or impossible to write back: either way nothing is saved any
  // more, so a later unlock cannot write stale bytes over the code.
  guard.savedFilterApiBytes[0] = guard.savedFilterApiBytes[1] = 0;
  return written && restored;
}
