// kpxsign.exe: the commands with the OS support library attached, which the
// digests and the verifier read through.
#include <string>
#include <vector>

#include "cmnos/cmnos_win.h"
#include "tools/kpxsign/kpxsign_commands.h"

int wmain(int argc, wchar_t** argv) {
  const std::vector<std::wstring> arguments(argv + 1, argv + argc);
  kpxcmnosDllMain(CMNOS_REASON_ATTACH);
  cmnisInit();
  const int status = RunKpxsign(arguments);
  cmnosFree();
  kpxcmnosDllMain(CMNOS_REASON_DETACH);
  return status;
}
