// The hash-engine path of SHA-256: whole blocks are fed to the processor's
// SHA-256 instruction (REP XSHA256) instead of a software transform.
//
// Without the engine's multi-block mode the instruction only knows complete
// messages, so runs of blocks are staged in a buffer that ends at an
// uncommitted guard page and the instruction is told the message is one byte
// longer: it absorbs the staged blocks, then faults reading that byte, and the
// guarded invoker of the digest runtime absorbs the fault. The state is then
// the intermediate state after the staged blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmnos/cpu/cpu_feature_bits.h"

// CpuFeatureWord bits of the engine.
inline constexpr uint32_t kCpuHashEngine = cpu_feature::kViaHash;
inline constexpr uint32_t kCpuHashEngineMultiBlock = cpu_feature::kViaHashMultiBlock;

// One execution of the instruction: input in ESI, the 16-byte-aligned state in
// EDI, the count in ECX (bytes in complete form, blocks in multi-block form).
using HashEngineOp = void (*)(const void* input, void* state, uint32_t count);

struct HashEngineOps {
  HashEngineOp sha256Complete = nullptr;    // EAX 0
  HashEngineOp sha256MultiBlock = nullptr;  // EAX 0xFFFFFFFF
};

// Installs the engine operations and returns the previous ones (by default the
// processor's own instructions). Without them no stage is ever created and
// SHA-256 stays on the software transforms.
HashEngineOps ReplaceHashEngineOps(const HashEngineOps& ops);

struct HashEngineStage {
  uint8_t* stateCopy;        // (record + 47) & ~15: where the engine keeps the state
  uint8_t* stagingStart;     // null in multi-block mode
  uint8_t* reservationBase;  // page reservation: committed pages, then the guard page
  uint32_t reservationSize;
  uint8_t* committedEnd;  // first byte of the guard page
  uint32_t quantum;       // bytes absorbed by one run over the whole staging buffer
  uint32_t blockSize;
  uint32_t stateSize;
  uint8_t area[144];  // holds the aligned state copy
};
// The layout is fixed for the 32-bit program; the build host has no engine.
static_assert(sizeof(void*) != 4 || sizeof(HashEngineStage) == 176, "the stage record is 176 bytes");

inline constexpr uint32_t kHashEngineStagingBytes = 16384;  // before rounding up to pages
inline constexpr size_t kHashEngineMinTail = 1024;          // shorter tails go to software

// Creates a stage for a state of `stateSize` bytes with the digest runtime's
// allocators, or returns null (no engine, no operations, or an allocation
// failed), in which case the software transforms are used.
HashEngineStage* CreateHashEngineStage(uint32_t stateSize);

// Returns the page reservation and the record to the runtime.
void ReleaseHashEngineStage(HashEngineStage* stage);

// Feeds `blockCount` 64-byte blocks to the engine, starting from `state` (the
// eight SHA-256 state words, updated in place). Returns the number of bytes
// absorbed, a multiple of 64, from the start of `blocks`; the rest is left to
// the caller.
size_t RunHashEngine(HashEngineStage* stage, uint32_t state[8], const uint8_t* blocks, size_t blockCount);
