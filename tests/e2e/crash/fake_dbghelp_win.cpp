// Stands in for the debugging library where the guard must (or must not)
// find it: its "dump" is the four bytes "FAKE". Built with
// FAKE_DBGHELP_FAULTS, it writes two bytes and then raises an access violation.
#include <windows.h>

extern "C" BOOL __stdcall MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, DWORD, void*, void*, void*) {
  DWORD written = 0;
#ifdef FAKE_DBGHELP_FAULTS
  WriteFile(file, "FA", 2, &written, nullptr);
  *static_cast<volatile int*>(nullptr) = 0;
#endif
  return WriteFile(file, "FAKE", 4, &written, nullptr);
}
