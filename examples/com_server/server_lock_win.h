// The count of live objects, class-object references and LockServer calls that
// keeps the DLL loaded: DllCanUnloadNow answers S_OK only at zero.
#pragma once

void HoldServer();
void ReleaseServer();
bool ServerIsHeld();
