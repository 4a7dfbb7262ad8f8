// Stand-ins for the calls of RegistrarMain whose failures a test cannot
// produce on demand, and points where a test acts in the middle of a run.
// Enlist32.exe always runs with DefaultRegistrarSeams(): nothing on its
// command line or in its settings reaches these.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "cmnos/status_win.h"
#include "registrar/dll_search_win.h"
#include "registrar/redirection_trust_win.h"

struct RegistrarSeams {
  // Null: the process command line.
  const wchar_t* commandLine = nullptr;
  BOOL(WINAPI* getSpecialFolderPath)(HWND owner, LPWSTR path, int folder, BOOL create) = nullptr;
  bool (*initCrashGuard)(std::wstring folder) = nullptr;
  HRESULT(WINAPI* oleInitialize)(LPVOID reserved) = nullptr;
  void(WINAPI* oleUninitialize)() = nullptr;
  CmnStatus (*dllMain)(uint32_t reason) = nullptr;
  CmnStatus (*init)() = nullptr;
  CmnStatus (*free)() = nullptr;
  BOOL(WINAPI* freeLibrary)(HMODULE module) = nullptr;
  // The loader entries that narrow the DLL search (all null: a system
  // without them, where the program does not run).
  DllSearchEntries dllSearch;
  // Null: a system without the mitigation entry.
  SetProcessMitigationPolicyFn setProcessMitigationPolicy = nullptr;
  // Asked about the library's drive; a remote drive is refused.
  UINT(WINAPI* getDriveType)(const wchar_t* root) = nullptr;
  // After the library file is pinned, before the verifier opens it.
  std::function<void()> afterPin;
  // After the signature check, before the library is loaded.
  std::function<void()> beforeLoad;
};

// Every call the system's or the OS support library's own; no hooks.
RegistrarSeams DefaultRegistrarSeams();
