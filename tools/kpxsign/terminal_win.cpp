#include <windows.h>

#include "tools/kpxsign/progress.h"

// A console handle answers GetConsoleMode; a file or a pipe does not.
bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
