// Runs a caller's callback where a structured exception cannot escape.
#pragma once

#include <cstdint>

#include "signature/digest/digest_runtime.h"

// 160 for a null record or callback; 42003 (CMNOS_ERR_CALLBACK_FAULT) when the
// callback raised any structured exception; otherwise the callback's result.
uint32_t InvokeGuarded(const GuardedCallback* call);
