// The program's main routine: verify, load and register (or unregister) the
// library named on the command line. Returns the process exit status.
#pragma once

#include <cstdint>

#include "registrar/registrar_seams_win.h"

uint32_t RegistrarMain();

// The same run with stand-ins and hooks; tests only.
uint32_t RegistrarMain(const RegistrarSeams& seams);
