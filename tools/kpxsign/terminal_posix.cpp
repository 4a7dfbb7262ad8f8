/*
 * Tells whether standard error is a terminal, through isatty.
 */
#include <unistd.h>

#include "tools/kpxsign/progress.h"

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
