// The guard's process-wide state and the internal operations that share it.
// Not part of the interface offered to the registration driver: the driver
// includes crashhandler_win.h only; the guard's own files and tests include this.
#pragma once

#include <windows.h>
#include <dbghelp.h>

#include <cstdint>
#include <string>

#include "cmnos/trust/protected_security_win.h"

using MiniDumpWriteDumpFn = BOOL(WINAPI*)(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                                          PMINIDUMP_EXCEPTION_INFORMATION exception,
                                          PMINIDUMP_USER_STREAM_INFORMATION userStreams,
                                          PMINIDUMP_CALLBACK_INFORMATION callback);
using LdrLockLoaderLockFn = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using LdrUnlockLoaderLockFn = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
using DeviceIoControlFn = BOOL(WINAPI*)(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                                        DWORD outSize, DWORD* returned, OVERLAPPED* overlapped);
using SystemDirectoryFn = UINT(WINAPI*)(wchar_t* buffer, UINT size);

bool isServiceAccount();

// Points where the tests put stand-ins for what these machines lack (a
// service account, the protection driver's device, a system without the
// debugging library). Production code never changes them.
struct CrashGuardSeams {
  SystemDirectoryFn systemDirectory = GetSystemDirectoryW;
  bool (*serviceAccount)() = isServiceAccount;
  const wchar_t* notifyDevice = L"\\\\.\\ZOZOR_Open";
  DeviceIoControlFn deviceControl = DeviceIoControl;
};

struct CrashGuardState {
  bool initialized = false;
  bool installed = false;
  std::wstring dumpFolder;
  std::wstring crashLogPath;

  HMODULE dbgHelp = nullptr;
  MiniDumpWriteDumpFn miniDumpWriteDump = nullptr;

  CRITICAL_SECTION dumpLock;
  bool dumpLockCreated = false;

  UINT savedErrorMode = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
  uint32_t savedFilterApiBytes[2] = {0, 0};  // both zero: nothing saved

  LdrLockLoaderLockFn ldrLockLoaderLock = nullptr;
  LdrUnlockLoaderLockFn ldrUnlockLoaderLock = nullptr;
  bool loaderLockUsable = false;

  // Made before any crash: the heap of a crashing process may be broken.
  // The folders the guard creates are administrators' (the common
  // application-data folder would let every user add to them), and a
  // minidump, which holds the process's token, handles and environment, is
  // readable by SYSTEM and Administrators only.
  SddlSecurity folderSecurity{kProtectedFolderSddl};
  SddlSecurity dumpSecurity{kPrivateFileSddl};

  volatile LONG filterEntered = 0;
  volatile LONG reportEntered = 0;

  CrashGuardSeams seams;
};

// The one instance. It is never destroyed: a thread the registered library
// left behind may enter the filter while the process's statics are torn down.
CrashGuardState& crashGuard();

LONG WINAPI TopLevelExceptionFilter(EXCEPTION_POINTERS* pointers);
uint32_t GenerateCrashReport(EXCEPTION_POINTERS* pointers);
bool installExceptionFilter();

// What writeMinidump did. status: a Windows error code, 0 when the dump was
// written; when the dump function raised an exception (faulted), its code.
// Either way the dump lock is free again and no partial dump file is left.
struct DumpOutcome {
  uint32_t status;
  bool faulted;
};
DumpOutcome writeMinidump(EXCEPTION_POINTERS* pointers);
// Creates the dump folder with all missing parents, each with the guard's
// protected permissions, without taking the loader lock; false for an empty
// folder or when those permissions could not be made.
bool createDumpFolder();
// Appends text to the crash log; does nothing when the file cannot be opened,
// or when it or its folder is not a trusted place (a link, a second name, a
// folder or file that users other than administrators may change).
void appendCrashLog(const wchar_t* text);

// The debugging library (null when no candidate loads).
HMODULE loadDbgHelp();
// Registry status; 111 when the value fills the whole buffer.
uint32_t readProductString(const wchar_t* valueName, std::wstring& text);

// True when the patch is in place and the code's protection was put back.
bool lockFilterApi();
// True when the saved bytes were written back; false when nothing was saved.
bool unlockFilterApi();

// True when both loader-lock entry points were found.
bool resolveLoaderLock();
// 0, or 50 when unusable, 87 for a null flag, 31 when the system call failed.
uint32_t probeLoaderLock(bool* busy);

// Windows error code, 0 when the request was delivered.
uint32_t notifyProtectionDriver(uint32_t processId, bool flag);
