// kpxsign on a POSIX build host. Each argument byte becomes one wide unit, so
// a file name comes back byte for byte when it is opened (PosixPathBytes).
#include <string>
#include <vector>

#include "signature/digest/digest_runtime_posix.h"
#include "tools/kpxsign/kpxsign_commands.h"

int main(int argc, char** argv) {
  // SHA-256 with this processor's transforms, as kpxsign.exe chooses them.
  AttachDigestRuntime();
  std::vector<std::wstring> arguments;
  for (int i = 1; i < argc; ++i) {
    std::wstring argument;
    for (const char* c = argv[i]; *c; ++c) argument += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    arguments.push_back(argument);
  }
  return RunKpxsign(arguments);
}
