// For the digest tests: a scoped digest runtime with counting allocators and a
// software stand-in of the hash-engine instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "signature/digest/digest_runtime.h"
#include "signature/digest/hash_engine.h"
#include "signature/digest/sha256_variants.h"

// What the counting allocators and the engine stand-in saw.
struct DigestTestCounters {
  int recordsLive = 0;       // byte allocations not yet released
  int reservationsLive = 0;  // page reservations not yet released
  int reservations = 0;      // page reservations made
  int failReserve = 0;       // make the next N reservations fail
  int failCommit = 0;        // make the next N commits fail
  size_t engineBytes = 0;    // bytes the engine absorbed into the state
  int engineRuns = 0;
  int misalignedStates = 0;         // state operands not 16-byte aligned
  bool engineIgnoresGuard = false;  // complete form finishes the message instead of faulting
};

extern DigestTestCounters g_digestTest;

// Clears g_digestTest and gives a runtime with `features`, `pageSize` and
// malloc and free counted in g_digestTest.recordsLive; each build's stand-in
// adds its page functions and guarded invoker.
DigestRuntime CountingDigestRuntime(uint32_t features, uint32_t pageSize);

// Installs a runtime with `features`, the counting byte allocator and page
// functions, a RunGuarded-based invoker and the engine stand-in; restores the
// previous runtime and engine operations on destruction.
class ScopedDigestRuntime {
 public:
  explicit ScopedDigestRuntime(uint32_t features, uint32_t pageSize = 4096);
  ~ScopedDigestRuntime();
  ScopedDigestRuntime(const ScopedDigestRuntime&) = delete;
  ScopedDigestRuntime& operator=(const ScopedDigestRuntime&) = delete;

 private:
  DigestRuntime previousRuntime_;
  HashEngineOps previousOps_;
};

