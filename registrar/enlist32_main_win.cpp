// Windows GUI entry point: no window, no questions; the status is the exit code.
#include <windows.h>

#include "registrar/registrar_main_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return static_cast<int>(RegistrarMain()); }
