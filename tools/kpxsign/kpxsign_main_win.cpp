// kpxsign.exe: the commands with the OS support library attached, which the
// digests and the verifier read through. It loads a token maker's module and
// often runs from a release folder others can write to: before anything else,
// its DLL search is narrowed as Enlist32.exe narrows its own.
#include <string>
#include <vector>

#include "cmnos/cmnos_win.h"
#include "registrar/dll_search_win.h"
#include "tools/kpxsign/kpxsign_commands.h"

int wmain(int argc, wchar_t** argv) {
  RestrictDllSearch(ResolveDllSearchEntries());
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);
  kpxcmnosDllMain(CMNOS_REASON_ATTACH);
  cmnisInit();
  const int status = RunKpxsign(arguments);
  cmnosFree();
  kpxcmnosDllMain(CMNOS_REASON_DETACH);
  return status;
}
