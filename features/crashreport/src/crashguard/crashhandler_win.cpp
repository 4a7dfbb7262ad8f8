// The crash guard: process-wide handler of unhandled exceptions.
#include "features/crashreport/src/crashguard/crashhandler_win.h"

#include <windows.h>

#include <assert.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "cmnos/seh_guard.h"
#include "cmnos/trust/written_place_win.h"
#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "features/crashreport/src/crashguard/crash_text_win.h"

namespace {

constexpr wchar_t kAssertSource[] = L"features\\crashreport\\src\\crashguard\\crashhandler";
constexpr unsigned kInitializedAssertLine = 49;
constexpr unsigned kInstalledAssertLine = 107;

constexpr UINT kInstallErrorMode = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
// Without SEM_NOGPFAULTERRORBOX, so that the system's default handling follows.
constexpr UINT kHandOnErrorMode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
constexpr int kShuttingDownMetric = 0x2000;  // SM_SHUTTINGDOWN

// An exit status that still reads as a crash when the system gave no record.
constexpr DWORD kNoExceptionRecordCode = 0xC0000144;  // STATUS_UNHANDLED_EXCEPTION

bool hasExceptionRecord(const EXCEPTION_POINTERS* pointers) { return pointers && pointers->ExceptionRecord; }

}  // namespace

CrashGuardState& crashGuard() {
  static CrashGuardState* const instance = new CrashGuardState();
  return *instance;
}

void appendCrashLog(const wchar_t* text) {
  const CrashGuardState& guard = crashGuard();
  const std::wstring logPath = FullPathOf(guard.crashLogPath.c_str());
  const std::wstring folderPath = FolderHolding(logPath);
  // The dump folder is made only when the dump is written, after the first
  // line of the report: without this, that line (or, when no dump is tried,
  // the whole report) would be lost on a machine's first crash.
  HeldFolder folder(folderPath);
  if (folder.OpenError() != ERROR_SUCCESS && createDumpFolder()) folder = HeldFolder(folderPath);
  if (!folder.IsTrusted()) return;
  WrittenFile opened = OpenWrittenFile(logPath, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, CreateMode::kOpenOrCreate);
  if (!opened.file.is_valid()) return;
  // Text mode through the runtime, as an "a" stream writes it: each line
  // feed becomes CR LF, each wide character one byte.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened.file.get()), _O_APPEND | _O_TEXT);
  if (descriptor == -1) return;
  opened.file.release();
  FILE* file = _wfdopen(descriptor, L"a");
  if (!file) {
    _close(descriptor);
    return;
  }
  fputws(text, file);
  fclose(file);
}

uint32_t GenerateCrashReport(EXCEPTION_POINTERS* pointers) {
  CrashGuardState& guard = crashGuard();
  if (InterlockedExchange(&guard.reportEntered, 1) != 0) {
    appendCrashLog(L"Warning: Multiple calls to GenerateExceptionReport! Ignoring additional calls.");
    return static_cast<uint32_t>(-1);
  }
  OutputDebugStringW(L"Entering TopLevelExceptionFilter\n");

  // Fixed buffers: the heap of a crashing process may be broken.
  wchar_t text[kReportBufferChars] = {};
  if (hasExceptionRecord(pointers)) {
    formatExceptionLine(reinterpret_cast<uint32_t>(pointers->ExceptionRecord->ExceptionAddress),
                        pointers->ExceptionRecord->ExceptionCode, text, kReportBufferChars);
    appendCrashLog(text);
  } else {
    appendCrashLog(L"* No exception info provided for GenerateCrashReport.");
  }

  volatile uint32_t result = 0;
  volatile bool dumpFaulted = false;
  const bool completed = CallGuarded([&] {
    OutputDebugStringW(L"Writing minidump...\n");
    const DumpOutcome dump = writeMinidump(pointers);
    // A fault in the dump function reads as a fault of this step: the dump
    // never returned a status to report.
    if (dump.faulted) {
      dumpFaulted = true;
      return;
    }
    result = dump.status;
    formatDumpReport(result, text, kReportBufferChars);
    appendCrashLog(text);
  });
  if (!completed || dumpFaulted) appendCrashLog(L"ERROR: Failed to write minidump.");
  return result;
}

LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers) {
  CrashGuardState& guard = crashGuard();
  // Exchanged rather than tested and set: two threads crashing at once must
  // not both write a report.
  if (InterlockedExchange(&guard.filterEntered, 1) != 0) {
    appendCrashLog(L"Warning: Multiple calls to TopLevelExceptionFilter detected.");
  } else if (!CallGuarded([pointers] { GenerateCrashReport(pointers); })) {
    appendCrashLog(L"ERROR: GenerateCrashReport failed.");
  }

  if (GetSystemMetrics(kShuttingDownMetric) != 0 || guard.seams.serviceAccount()) {
    appendCrashLog(L"System is shutting down or exception in service, exiting process now.\n");
    TerminateProcess(GetCurrentProcess(), hasExceptionRecord(pointers) ? pointers->ExceptionRecord->ExceptionCode
                                                                       : kNoExceptionRecordCode);
  }
  notifyProtectionDriver(GetCurrentProcessId(), false);
  SetErrorMode(kHandOnErrorMode);
  return EXCEPTION_CONTINUE_SEARCH;
}

bool installExceptionFilter() {
  CrashGuardState& guard = crashGuard();
  if (guard.installed) {
    _wassert(L"!installed", kAssertSource, kInstalledAssertLine);
    return false;
  }
  OSVERSIONINFOW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(&version) ||
      !isSupportedWindows(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion))
    return false;
  guard.savedErrorMode = SetErrorMode(kInstallErrorMode);
  guard.previousFilter = SetUnhandledExceptionFilter(TopLevelExceptionFilter);
  lockFilterApi();
  guard.installed = true;
  return true;
}

bool initCrashGuard(std::wstring dumpFolder) {
  CrashGuardState& guard = crashGuard();
  if (guard.initialized) {
    _wassert(L"!initialized", kAssertSource, kInitializedAssertLine);
    return false;
  }
  guard.dumpFolder = dumpFolder;
  // Read now, not while crashing.
  TrustedProcessUser();
  // A library kept from an earlier install stays in use: uninstall never
  // frees it (a running filter may still call into it).
  if (!guard.dbgHelp) guard.dbgHelp = loadDbgHelp();
  if (guard.dbgHelp && !guard.miniDumpWriteDump)
    guard.miniDumpWriteDump = reinterpret_cast<MiniDumpWriteDumpFn>(
        reinterpret_cast<void*>(GetProcAddress(guard.dbgHelp, "MiniDumpWriteDump")));
  guard.crashLogPath = crashLogPathFor(guard.dumpFolder);
  if (!guard.dumpLockCreated) {
    InitializeCriticalSection(&guard.dumpLock);
    guard.dumpLockCreated = true;
  }
  resolveLoaderLock();
  guard.initialized = true;
  return guard.miniDumpWriteDump ? installExceptionFilter() : false;
}

bool uninstallCrashGuard() {
  CrashGuardState& guard = crashGuard();
  const bool wasInstalled = guard.installed;
  if (guard.installed) {
    SetErrorMode(guard.savedErrorMode);
    // The bytes go back first: patched, the call below would do nothing.
    if (guard.savedFilterApiBytes[0] != 0 || guard.savedFilterApiBytes[1] != 0) unlockFilterApi();
    SetUnhandledExceptionFilter(guard.previousFilter);
    guard.installed = false;
  }
  // The dump lock and the debugging library stay until the process ends: a
  // thread the registered library left behind may be inside the filter now.
  guard.initialized = false;
  return wasInstalled;
}
