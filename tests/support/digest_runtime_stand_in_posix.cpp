// The scoped digest runtime on the build host: the counting byte allocator and
// the guard's stand-in; the host has no hash engine and no page functions, so
// only the transforms and the byte allocations are exercised there.
#include "tests/support/digest_runtime_stand_in.h"

#include <cstdlib>

#include "cmnos/seh_guard.h"

namespace {

uint32_t InvokeDirectly(const GuardedCallback* call) {
  if (!call || !call->callback) return 160;
  return RunGuarded(call->callback, call->user).result;
}

}  // namespace

ScopedDigestRuntime::ScopedDigestRuntime(uint32_t features, uint32_t pageSize) {
  DigestRuntime runtime = CountingDigestRuntime(features, pageSize);
  runtime.invokeGuarded = &InvokeDirectly;
  previousRuntime_ = ReplaceDigestRuntime(runtime);
  previousOps_ = ReplaceHashEngineOps(HashEngineOps{});
}

ScopedDigestRuntime::~ScopedDigestRuntime() {
  ReplaceDigestRuntime(previousRuntime_);
  ReplaceHashEngineOps(previousOps_);
}
