// What both builds' stand-in runtimes share: the counters and the byte
// allocator that counts live allocations.
#include "tests/support/digest_runtime_stand_in.h"

#include <cstdlib>

DigestTestCounters g_digestTest;

namespace {

void* CountingAlloc(size_t size) {
  void* block = std::malloc(size);
  if (block) ++g_digestTest.recordsLive;
  return block;
}

void CountingFree(void* block) {
  if (block) --g_digestTest.recordsLive;
  std::free(block);
}

}  // namespace

DigestRuntime CountingDigestRuntime(uint32_t features, uint32_t pageSize) {
  g_digestTest = DigestTestCounters{};
  DigestRuntime runtime;
  runtime.cpuFeatures = features;
  runtime.pageSize = pageSize;
  runtime.alloc = &CountingAlloc;
  runtime.free = &CountingFree;
  return runtime;
}
