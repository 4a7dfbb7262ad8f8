#include "examples/com_server/server_lock_win.h"

#include <windows.h>

namespace {
// Interlocked: COM may release objects of a free-threaded client on any thread.
volatile LONG g_locks = 0;
}  // namespace

void HoldServer() { InterlockedIncrement(&g_locks); }
void ReleaseServer() { InterlockedDecrement(&g_locks); }
bool ServerIsHeld() { return InterlockedCompareExchange(&g_locks, 0, 0) != 0; }
