// Entry operations of the OS support library (kpxCmnOS, initialised as kpxCmnIS).
#pragma once

#include "cmnos/status_win.h"

constexpr uint32_t CMNOS_REASON_DETACH = 0;
constexpr uint32_t CMNOS_REASON_ATTACH = 1;

// Reason 1 attaches, reason 0 detaches, anything else does nothing.
// The first attach creates the global lock, reads the OS facts, detects the
// processor features and hands the digest module its runtime; later attaches
// only count. Returns 0, or 8 when the global lock cannot be allocated (the
// attach is then not counted). A detach without an attach does nothing; the
// last detach frees every outstanding init first.
CmnStatus kpxcmnosDllMain(uint32_t reason);

// First call gathers the entry points, facts, view registry and device handle;
// later calls only count. Attaches first when the library has no global lock
// (that attach needs its own detach). Returns 0, or 8 when the view registry
// or the view lock cannot be allocated; a failed first init leaves nothing
// behind and is not counted.
CmnStatus cmnisInit();

// Matches one cmnisInit; the last one releases what the first one made.
// Without an outstanding init it does nothing. Always returns 0.
CmnStatus cmnosFree();
