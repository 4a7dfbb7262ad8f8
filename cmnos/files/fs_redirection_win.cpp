#include "cmnos/files/fs_redirection_win.h"

#include "cmnos/cmnos_state_win.h"

ScopedFsRedirection::ScopedFsRedirection(FsRedirection policy) {
  auto toggle = g_cmnos.entries.Wow64EnableWow64FsRedirection;
  if (policy == FsRedirection::kDisable && toggle) switchedOff_ = toggle(FALSE) != FALSE;
}

ScopedFsRedirection::~ScopedFsRedirection() {
  // Only undo what we did: when switching off failed, calling the toggle with
  // its result (FALSE) again could switch redirection off after the call.
  if (!switchedOff_) return;
  const DWORD error = GetLastError();
  g_cmnos.entries.Wow64EnableWow64FsRedirection(TRUE);
  SetLastError(error);
}
