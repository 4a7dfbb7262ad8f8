// Starts a program with the given arguments, waits, and prints its full 32-bit
// exit status (Wine's own exit status keeps only the low byte).
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fwprintf(stderr, L"usage: run_and_report program [arguments...]\n");
    return 2;
  }
  std::wstring commandLine = Quoted(argv[1]);
  for (int i = 2; i < argc; ++i) commandLine += L" " + std::wstring(argv[i]);
  ChildResult result = RunChild(commandLine);
  if (!result.started) {
    fwprintf(stderr, L"cannot start %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  wprintf(L"exit status: %lu (0x%08lX)\n", static_cast<unsigned long>(result.exitCode),
          static_cast<unsigned long>(result.exitCode));
  return result.exitCode == 0 ? 0 : 1;
}
