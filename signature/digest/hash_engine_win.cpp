#include "signature/digest/hash_engine.h"

#include <cstring>

#include "cmnos/cpu/hash_engine_instructions.h"
#include "cmnos/status_win.h"
#include "signature/digest/digest_runtime.h"

namespace {

constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemReserve = 0x2000;
constexpr uint32_t kMemRelease = 0x8000;
constexpr uint32_t kPageReadWrite = 4;
constexpr uint32_t kMinPageSize = 1024;  // the page must be larger than this

HashEngineOps g_ops{&HashEngineSha256, &HashEngineSha256Blocks};

struct EngineRun {
  HashEngineOp op;
  const void* input;
  void* state;
  uint32_t count;
};

uint32_t RunEngineInstruction(void* user) {
  const EngineRun* run = static_cast<const EngineRun*>(user);
  run->op(run->input, run->state, run->count);
  return 0;
}

// Runs the complete-form instruction over `length` staged bytes that end at
// the guard page. Only a run that ended in the fault has left the intermediate
// state: if the instruction finished the message instead (the guard page did
// not stop it), the state holds a padded final value, so it is put back and
// the bytes are reported as not absorbed.
bool RunStaged(const DigestRuntime& runtime, HashEngineStage* stage, const uint8_t* start, size_t length) {
  uint8_t before[64];
  std::memcpy(before, stage->stateCopy, stage->stateSize);
  EngineRun run{g_ops.sha256Complete, start, stage->stateCopy, static_cast<uint32_t>(length + 1)};
  GuardedCallback call{&RunEngineInstruction, &run};
  if (runtime.invokeGuarded(&call) == CMNOS_ERR_CALLBACK_FAULT) return true;
  std::memcpy(stage->stateCopy, before, stage->stateSize);
  return false;
}

uint32_t RoundUp(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

HashEngineOps ReplaceHashEngineOps(const HashEngineOps& ops) {
  HashEngineOps previous = g_ops;
  g_ops = ops;
  return previous;
}

HashEngineStage* CreateHashEngineStage(uint32_t stateSize) {
  const DigestRuntime& runtime = GetDigestRuntime();
  const bool multiBlock = (runtime.cpuFeatures & kCpuHashEngineMultiBlock) != 0;
  if (!runtime.alloc || !runtime.free || stateSize > 64) return nullptr;
  if (multiBlock ? !g_ops.sha256MultiBlock : !g_ops.sha256Complete) return nullptr;

  auto* stage = static_cast<HashEngineStage*>(runtime.alloc(sizeof(HashEngineStage)));
  if (!stage) return nullptr;
  std::memset(stage, 0, sizeof(*stage));
  stage->stateCopy = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(stage) + 47) & ~uintptr_t{15});
  stage->blockSize = 64;
  stage->stateSize = stateSize;
  if (multiBlock) {
    stage->quantum = 64;
    return stage;
  }

  const uint32_t page = runtime.pageSize;
  if (page <= kMinPageSize || page > (1u << 28) || !runtime.pageAlloc || !runtime.pageFree ||
      !runtime.invokeGuarded) {
    runtime.free(stage);
    return nullptr;
  }
  const uint32_t staging = RoundUp(kHashEngineStagingBytes, page);
  void* base = nullptr;
  if (runtime.pageAlloc(&base, page + staging, kMemReserve, kPageReadWrite) != 0) {
    // Without staging pages the only way left would be multi-block mode,
    // which this processor does not have.
    runtime.free(stage);
    return nullptr;
  }
  void* committed = base;
  if (runtime.pageAlloc(&committed, staging, kMemCommit, kPageReadWrite) != 0) {
    runtime.pageFree(base, page + staging, kMemRelease);
    runtime.free(stage);
    return nullptr;
  }
  stage->reservationBase = static_cast<uint8_t*>(base);
  stage->reservationSize = page + staging;
  stage->committedEnd = stage->reservationBase + staging;
  // The staging buffer ends exactly at the guard page.
  stage->stagingStart = stage->reservationBase + staging % 64;
  stage->quantum = staging / 64 * 64;
  return stage;
}

void ReleaseHashEngineStage(HashEngineStage* stage) {
  if (!stage) return;
  const DigestRuntime& runtime = GetDigestRuntime();
  if (stage->reservationBase) runtime.pageFree(stage->reservationBase, stage->reservationSize, kMemRelease);
  runtime.free(stage);
}

size_t RunHashEngine(HashEngineStage* stage, uint32_t state[8], const uint8_t* blocks, size_t blockCount) {
  const DigestRuntime& runtime = GetDigestRuntime();
  std::memcpy(stage->stateCopy, state, stage->stateSize);
  size_t remaining = blockCount * 64;
  size_t absorbed = 0;
  if (!stage->stagingStart) {
    g_ops.sha256MultiBlock(blocks, stage->stateCopy, static_cast<uint32_t>(blockCount));
    absorbed = remaining;
  } else {
    const size_t quantum = stage->quantum;
    bool engineStopped = true;
    while (remaining >= quantum && engineStopped) {
      std::memcpy(stage->stagingStart, blocks + absorbed, quantum);
      engineStopped = RunStaged(runtime, stage, stage->stagingStart, quantum);
      if (engineStopped) {
        absorbed += quantum;
        remaining -= quantum;
      }
    }
    if (engineStopped && remaining >= kHashEngineMinTail) {
      uint8_t* start = stage->committedEnd - remaining;
      std::memcpy(start, blocks + absorbed, remaining);
      if (RunStaged(runtime, stage, start, remaining)) absorbed += remaining;
    }
  }
  std::memcpy(state, stage->stateCopy, stage->stateSize);
  return absorbed;
}
