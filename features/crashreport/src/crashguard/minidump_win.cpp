#include "features/crashreport/src/crashguard/minidump_win.h"

#include <windows.h>
#include <shlwapi.h>

#include "cmnos/seh_guard.h"
#include "cmnos/trust/written_place_win.h"
#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "features/crashreport/src/crashguard/crash_text_win.h"

namespace {

// Status when another thread holds the loader lock (ERROR_CANNOT_MAKE).
constexpr uint32_t kLoaderLockBusy = 82;

void currentFileTimeName(wchar_t* out, size_t capacity) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  formatDumpFileName(now.dwHighDateTime, now.dwLowDateTime, out, capacity);
}

// One call of the dump function, run inside a structured-exception guard.
struct DumpCall {
  MiniDumpWriteDumpFn write;
  HANDLE file;
  uint32_t type;
  MINIDUMP_EXCEPTION_INFORMATION* exception;
  BOOL written;
  DWORD error;
};

uint32_t callDumpFunction(void* context) {
  DumpCall& call = *static_cast<DumpCall*>(context);
  call.written = call.write(GetCurrentProcess(), GetCurrentProcessId(), call.file,
                            static_cast<MINIDUMP_TYPE>(call.type), call.exception, nullptr, nullptr);
  call.error = call.written ? ERROR_SUCCESS : GetLastError();
  return 0;
}

// The dump function gets a guard of its own, inside the dump lock: a fault in
// it must still leave the lock, which a guard around the lock would skip.
GuardOutcome attemptDump(CrashGuardState& guard, DumpCall& call) {
  const bool locked = guard.dumpLockCreated;
  if (locked) EnterCriticalSection(&guard.dumpLock);
  const GuardOutcome outcome = RunGuarded(&callDumpFunction, &call);
  if (locked) LeaveCriticalSection(&guard.dumpLock);
  return outcome;
}

}  // namespace

uint32_t buildDumpPath(const std::wstring& folder, const wchar_t* fileName, wchar_t* out) {
  out[0] = L'\0';
  if (folder.empty()) return ERROR_BAD_PATHNAME;
  // PathAppendW empties the buffer when the result would not fit; going on
  // would put the dump under the bare file name.
  if (folder.size() >= kDumpPathChars || !PathAppendW(out, folder.c_str()) || !PathAppendW(out, fileName)) {
    out[0] = L'\0';
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return ERROR_SUCCESS;
}

// kernel32 only, level by level: the crash log may be written while another
// thread holds the loader lock, and shell32's folder creation then waits for ever.
bool createDumpFolder() {
  CrashGuardState& guard = crashGuard();
  const std::wstring& folder = guard.dumpFolder;
  SECURITY_ATTRIBUTES* security = guard.folderSecurity.Get();
  if (folder.empty() || !security) return false;
  // Failures are expected for drive roots, server names and existing folders;
  // an existing folder keeps its permissions and is judged where it is used.
  for (size_t length : folderTreePrefixes(folder)) CreateDirectoryW(folder.substr(0, length).c_str(), security);
  return true;
}

DumpOutcome writeMinidump(EXCEPTION_POINTERS* pointers) {
  CrashGuardState& guard = crashGuard();
  bool busy = false;
  if (probeLoaderLock(&busy) == ERROR_SUCCESS && busy) return {kLoaderLockBusy, false};
  if (!guard.dbgHelp || !guard.miniDumpWriteDump) return {ERROR_CALL_NOT_IMPLEMENTED, false};

  wchar_t fileName[kDumpPathChars] = {};
  currentFileTimeName(fileName, kDumpPathChars);
  wchar_t path[kDumpPathChars] = {};
  if (const uint32_t status = buildDumpPath(guard.dumpFolder, fileName, path)) return {status, false};

  createDumpFolder();
  // Held while the dump is written. A fault that jumps out of this function
  // would leave its handle open, which a crashing process can afford.
  const HeldFolder folder(FullPathOf(guard.dumpFolder.c_str()));
  if (folder.OpenError() != ERROR_SUCCESS) return {folder.OpenError(), false};
  if (!folder.IsTrusted()) return {ERROR_ACCESS_DENIED, false};
  // A new file only: an existing name (a planted link among them) is never
  // opened. A plain handle from here, closed on every path below: the caller
  // runs this inside a structured-exception guard, whose jump back would skip
  // an owner's destructor.
  WrittenFile opened = OpenWrittenFile(FullPathOf(path), GENERIC_ALL, FILE_SHARE_READ, guard.dumpSecurity.Get(),
                                       CreateMode::kCreateNew);
  if (!opened.file.is_valid())
    return {opened.openError != ERROR_SUCCESS ? opened.openError : static_cast<DWORD>(ERROR_ACCESS_DENIED), false};
  const HANDLE file = opened.file.release();

  MINIDUMP_EXCEPTION_INFORMATION exception = {GetCurrentThreadId(), pointers, FALSE};
  DumpCall call = {guard.miniDumpWriteDump, file, 0, pointers ? &exception : nullptr, FALSE, ERROR_SUCCESS};
  DumpOutcome outcome = {ERROR_SUCCESS, false};
  for (int failed = 0; failed < kDumpAttempts; ++failed) {
    call.type = dumpTypeForAttempt(failed);
    const GuardOutcome attempt = attemptDump(guard, call);
    if (attempt.faulted) {
      outcome = {attempt.exceptionCode, true};
      break;
    }
    if (call.written) {
      outcome.status = ERROR_SUCCESS;
      break;
    }
    // A failure that leaves no error code must still read as a failure.
    outcome.status = call.error != ERROR_SUCCESS ? call.error : ERROR_GEN_FAILURE;
  }
  CloseHandle(file);
  // Neither a failed nor an interrupted dump leaves a partial file behind.
  if (outcome.faulted || outcome.status != ERROR_SUCCESS) DeleteFileW(path);
  return outcome;
}
