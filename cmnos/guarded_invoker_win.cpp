#include "cmnos/guarded_invoker_win.h"

#include <windows.h>

#include "cmnos/seh_guard.h"
#include "cmnos/status_win.h"

uint32_t InvokeGuarded(const GuardedCallback* call) {
  if (!call || !call->callback) return ERROR_BAD_ARGUMENTS;
  const GuardOutcome outcome = RunGuarded(call->callback, call->user);
  return outcome.faulted ? CMNOS_ERR_CALLBACK_FAULT : outcome.result;
}
