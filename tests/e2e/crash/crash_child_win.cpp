// Child program of the crash-guard tests: installs the guard over a dump
// folder and then crashes, or checks the guard's lifecycle, as its first
// argument says. The second argument is a scratch folder: the dump folder is
// its "dumps" subfolder (not created in advance), and the stand-ins write there.
//
//   report        crash (jump to address 0x10); the protection driver's device
//                 is a file and the control call writes the request to request.bin
//   twice         as report, and the first request makes a second thread crash
//   loaderlock    crash while another thread holds the loader lock
//   uninstall-in-dump  a second thread crashes; the guard is uninstalled
//                 while that thread's filter is inside the dump call
//   service       the process counts as a service account; raise 0xE0001234
//   nodbghelp     no debugging library anywhere; exit 0 when the guard stays out
//   noinstall     exit 0 when the guard stays out (the test makes the system old)
//   uninstall     exit 0 when the filter API is locked while installed and
//                 restored after uninstall
//   assert-init   initialise twice (stderr goes to stderr.txt)
//   assert-install  install the filter twice (stderr goes to stderr.txt)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "features/crashreport/src/crashguard/crashhandler_win.h"

namespace {

std::wstring g_scratch;

std::wstring scratchFile(const wchar_t* name) { return g_scratch + L"\\" + name; }

void writeFile(const std::wstring& path, const void* bytes, DWORD size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes, size, &written, nullptr);
  CloseHandle(file);
}

__attribute__((noinline)) void crash() {
  using Routine = void (*)();
  volatile uintptr_t nowhere = 0x10;
  reinterpret_cast<Routine>(nowhere)();
}

DWORD WINAPI crashThread(void*) {
  crash();
  return 0;
}

// The protection driver's device, stood in for by a file of the scratch folder.
void standInDevice(DeviceIoControlFn control) {
  writeFile(scratchFile(L"device"), "", 0);
  static std::wstring device = scratchFile(L"device");
  crashGuard().seams.notifyDevice = device.c_str();
  crashGuard().seams.deviceControl = control;
}

BOOL WINAPI recordRequest(HANDLE, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD*,
                          OVERLAPPED*) {
  if (code == 0xB2D60198 && !out && outSize == 0) writeFile(scratchFile(L"request.bin"), in, inSize);
  return TRUE;
}

// The first request comes from the first crash's filter: a second thread
// crashes before that filter returns.
BOOL WINAPI crashAgainOnFirstRequest(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                     DWORD* returned, OVERLAPPED* overlapped) {
  static volatile LONG calls = 0;
  recordRequest(device, code, in, inSize, out, outSize, returned, overlapped);
  if (InterlockedIncrement(&calls) == 1) {
    HANDLE thread = CreateThread(nullptr, 0, crashThread, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
  }
  return TRUE;
}

DWORD WINAPI holdLoaderLock(void* held) {
  ULONG disposition = 0;
  ULONG_PTR cookie = 0;
  crashGuard().ldrLockLoaderLock(0, &disposition, &cookie);
  SetEvent(static_cast<HANDLE>(held));
  Sleep(INFINITE);
  return 0;
}

MiniDumpWriteDumpFn g_realDump = nullptr;
HANDLE g_inDump = nullptr;
HANDLE g_uninstalled = nullptr;

BOOL WINAPI dumpAfterUninstall(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                               PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION streams,
                               PMINIDUMP_CALLBACK_INFORMATION callback) {
  SetEvent(g_inDump);
  WaitForSingleObject(g_uninstalled, INFINITE);
  return g_realDump(process, processId, file, type, exception, streams, callback);
}

// Returns only when the uninstall fails; the crashing thread ends the process.
int uninstallDuringDump() {
  g_inDump = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_uninstalled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_realDump = crashGuard().miniDumpWriteDump;
  crashGuard().miniDumpWriteDump = dumpAfterUninstall;
  CreateThread(nullptr, 0, crashThread, nullptr, 0, nullptr);
  WaitForSingleObject(g_inDump, INFINITE);
  if (!uninstallCrashGuard()) return 5;
  SetEvent(g_uninstalled);
  Sleep(INFINITE);
  return 6;
}

bool alwaysService() { return true; }

UINT WINAPI folderWithoutDbgHelp(wchar_t* buffer, UINT size) {
  const UINT needed = static_cast<UINT>(g_scratch.size());
  if (size <= needed) return needed + 1;
  wcscpy(buffer, g_scratch.c_str());
  return needed;
}

LONG WINAPI childFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }
LONG WINAPI otherFilter(EXCEPTION_POINTERS*) { return EXCEPTION_EXECUTE_HANDLER; }

void readFilterApi(unsigned char (&bytes)[8]) {
  void* code = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetUnhandledExceptionFilter"));
  std::memcpy(bytes, code, sizeof(bytes));
}

// Bits of the exit status name the checks that failed.
int checkStaysOut() {
  SetUnhandledExceptionFilter(childFilter);
  int failures = 0;
  if (initCrashGuard(g_scratch + L"\\dumps")) failures |= 1;
  if (SetUnhandledExceptionFilter(childFilter) != childFilter) failures |= 2;
  if (uninstallCrashGuard()) failures |= 4;
  return failures ? 0x100 | failures : 0;
}

int checkUninstall() {
  static const unsigned char kReturnNull[8] = {0x31, 0xC0, 0xC2, 0x04, 0x00, 0x90, 0x90, 0x90};
  SetUnhandledExceptionFilter(childFilter);
  unsigned char original[8];
  readFilterApi(original);
  int failures = 0;
  if (!initCrashGuard(g_scratch + L"\\dumps")) failures |= 1;
  unsigned char patched[8];
  readFilterApi(patched);
  if (std::memcmp(patched, kReturnNull, 8) != 0) failures |= 2;
  if (SetUnhandledExceptionFilter(otherFilter) != nullptr) failures |= 4;
  if (!uninstallCrashGuard()) failures |= 8;
  unsigned char restored[8];
  readFilterApi(restored);
  if (std::memcmp(restored, original, 8) != 0) failures |= 16;
  // The filter in place is the one from before the install, not otherFilter.
  if (SetUnhandledExceptionFilter(otherFilter) != childFilter) failures |= 32;
  if (SetUnhandledExceptionFilter(childFilter) != otherFilter) failures |= 64;
  return failures ? 0x100 | failures : 0;
}

void redirectStderr() { _wfreopen(scratchFile(L"stderr.txt").c_str(), L"w", stderr); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  g_scratch = argv[2];
  const std::wstring dumps = g_scratch + L"\\dumps";
  const DWORD pid = GetCurrentProcessId();
  writeFile(scratchFile(L"pid.bin"), &pid, sizeof(pid));

  if (mode == L"nodbghelp") crashGuard().seams.systemDirectory = folderWithoutDbgHelp;
  if (mode == L"nodbghelp" || mode == L"noinstall") return checkStaysOut();
  if (mode == L"uninstall") return checkUninstall();
  if (mode == L"assert-init") {
    redirectStderr();
    initCrashGuard(dumps);
    initCrashGuard(dumps);
    return 0;
  }
  if (mode == L"assert-install") {
    redirectStderr();
    initCrashGuard(dumps);
    installExceptionFilter();
    return 0;
  }

  if (mode == L"report" || mode == L"service") standInDevice(recordRequest);
  if (mode == L"twice") standInDevice(crashAgainOnFirstRequest);
  if (mode == L"service") crashGuard().seams.serviceAccount = alwaysService;
  if (!initCrashGuard(dumps)) return 3;
  if (mode == L"uninstall-in-dump") return uninstallDuringDump();
  if (mode == L"loaderlock") {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CreateThread(nullptr, 0, holdLoaderLock, held, 0, nullptr);
    WaitForSingleObject(held, INFINITE);
  }
  if (mode == L"service") RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  crash();
  return 4;
}
