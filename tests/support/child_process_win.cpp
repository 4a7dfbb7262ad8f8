/*
 * Runs a command line as a child process, waits up to a time limit and reports whether it started,
 * whether it finished, and its full exit code. Quoted wraps a path in double quotes.
 */
#include "tests/support/child_process_win.h"

#include <windows.h>

#include <vector>

ChildResult RunChild(const std::wstring& commandLine, const std::wstring& workingFolder, uint32_t timeoutMs) {
  ChildResult result;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into its command line, so it gets a null-terminated copy of the
  // caller's string.
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  if (!CreateProcessW(nullptr, mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process))
    return result;
  result.started = true;
  CloseHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
    result.finished = true;
  } else {
    // On timeout the child is killed and waited for, so the exit code read below is the one given
    // here.
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitCode = code;
  CloseHandle(process.hProcess);
  return result;
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }
