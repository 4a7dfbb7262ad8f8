// The guard on the build host, where there are no structured exceptions to
// catch: the callee runs directly and a fault ends the process, which is what
// the sanitizers and the fuzzer want to see.
#include "cmnos/seh_guard.h"

GuardOutcome RunGuarded(GuardedRoutine routine, void* context) { return {false, 0, routine(context)}; }
