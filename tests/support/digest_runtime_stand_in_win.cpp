#include "tests/support/digest_runtime_stand_in.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "cmnos/seh_guard.h"
#include "cmnos/status_win.h"
#include "signature/digest/sha256.h"
#include "signature/digest/sha256_transform.h"

namespace {

uint32_t CountingPageAlloc(void** base, size_t size, uint32_t type, uint32_t protection) {
  if (!base || size == 0) return ERROR_INVALID_PARAMETER;
  if (type == MEM_RESERVE && g_digestTest.failReserve > 0) {
    --g_digestTest.failReserve;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (type == MEM_COMMIT && g_digestTest.failCommit > 0) {
    --g_digestTest.failCommit;
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  void* result = VirtualAlloc(*base, size, type, protection);
  if (!result) return GetLastError();
  *base = result;
  if (type == MEM_RESERVE) {
    ++g_digestTest.reservations;
    ++g_digestTest.reservationsLive;
  }
  return 0;
}

uint32_t CountingPageFree(void* base, size_t size, uint32_t type) {
  if (!base) return ERROR_INVALID_PARAMETER;
  if (!VirtualFree(base, (type & MEM_RELEASE) ? 0 : size, type)) return GetLastError();
  if (type & MEM_RELEASE) --g_digestTest.reservationsLive;
  return 0;
}

uint32_t GuardedInvoker(const GuardedCallback* call) {
  if (!call || !call->callback) return 160;
  GuardOutcome outcome = RunGuarded(call->callback, call->user);
  return outcome.faulted ? CMNOS_ERR_CALLBACK_FAULT : outcome.result;
}

void AbsorbBlocks(void* state, const uint8_t* blocks, size_t count) {
  if (reinterpret_cast<uintptr_t>(state) % 16 != 0) ++g_digestTest.misalignedStates;
  Sha256Context scratch;
  std::memcpy(scratch.state, state, 32);
  Sha256TransformPortable(&scratch, blocks, count);
  std::memcpy(state, scratch.state, 32);
  g_digestTest.engineBytes += count * 64;
}

// Complete form: the engine absorbs the whole blocks of the message, then
// reads the rest before padding it. Staged runs put that rest on the guard
// page, so the read faults and the state keeps the blocks absorbed so far.
void EngineComplete(const void* input, void* state, uint32_t count) {
  ++g_digestTest.engineRuns;
  const uint8_t* bytes = static_cast<const uint8_t*>(input);
  AbsorbBlocks(state, bytes, count / 64);
  if (g_digestTest.engineIgnoresGuard) {
    // Stands for an engine that completed the message: the state is a final
    // value, not an intermediate one.
    static_cast<uint32_t*>(state)[0] ^= 0x5A5A5A5A;
    return;
  }
  uint8_t tail = 0;
  for (uint32_t i = count / 64 * 64; i < count; ++i) tail ^= *static_cast<const volatile uint8_t*>(bytes + i);
  (void)tail;
  static_cast<uint32_t*>(state)[0] ^= 0x5A5A5A5A;  // only reached without a guard page
}

void EngineMultiBlock(const void* input, void* state, uint32_t count) {
  ++g_digestTest.engineRuns;
  AbsorbBlocks(state, static_cast<const uint8_t*>(input), count);
}

}  // namespace

ScopedDigestRuntime::ScopedDigestRuntime(uint32_t features, uint32_t pageSize) {
  DigestRuntime runtime = CountingDigestRuntime(features, pageSize);
  runtime.pageAlloc = &CountingPageAlloc;
  runtime.pageFree = &CountingPageFree;
  runtime.invokeGuarded = &GuardedInvoker;
  previousRuntime_ = ReplaceDigestRuntime(runtime);
  HashEngineOps ops;
  ops.sha256Complete = &EngineComplete;
  ops.sha256MultiBlock = &EngineMultiBlock;
  previousOps_ = ReplaceHashEngineOps(ops);
}

ScopedDigestRuntime::~ScopedDigestRuntime() {
  ReplaceDigestRuntime(previousRuntime_);
  ReplaceHashEngineOps(previousOps_);
}
