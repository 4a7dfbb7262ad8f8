#include "signature/digest/sha256.h"

#include <cstring>

#include "signature/digest/digest_runtime.h"
#include "signature/digest/hash_engine.h"
#include "signature/digest/sha256_constants.h"
#include "signature/digest/sha256_transform.h"

namespace {

uint8_t* BlockBuffer(Sha256Context* context) { return reinterpret_cast<uint8_t*>(context->work); }

void StoreBigEndian(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Compresses the full block buffer.
void CompressBuffer(Sha256Context* context, uint32_t features) {
  if ((features & kCpuSse2) && context->stage &&
      RunHashEngine(context->stage, context->state, BlockBuffer(context), 1) == 64)
    return;
  SelectSha256Transform()(context, BlockBuffer(context), 1);
}

}  // namespace

void Sha256Init(Sha256Context* context) {
  std::memcpy(context->state, kSha256Initial, sizeof(context->state));
  std::memset(context->work, 0, sizeof(context->work));
  context->bitCountLow = 0;
  context->bitCountHigh = 0;
  context->fill = 0;
  context->stage = nullptr;
  if (GetDigestRuntime().cpuFeatures & (kCpuHashEngine | kCpuHashEngineMultiBlock))
    context->stage = CreateHashEngineStage(32);
}

void Sha256Update(Sha256Context* context, const void* data, size_t length) {
  const uint32_t features = GetDigestRuntime().cpuFeatures;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const uint64_t bits = (uint64_t{context->bitCountHigh} << 32 | context->bitCountLow) + uint64_t{length} * 8;
  context->bitCountLow = static_cast<uint32_t>(bits);
  context->bitCountHigh = static_cast<uint32_t>(bits >> 32);

  while (length > 0) {
    if (context->fill != 0 || length < 64 || !(features & kCpuSse2)) {
      size_t take = 64 - context->fill;
      if (take > length) take = length;
      std::memcpy(BlockBuffer(context) + context->fill, bytes, take);
      bytes += take;
      length -= take;
      context->fill += static_cast<uint32_t>(take);
      if (context->fill == 64) {
        // Reset first: a fault inside the compression must not leave a fill
        // count that the final padding would overrun.
        context->fill = 0;
        CompressBuffer(context, features);
      }
      continue;
    }
    // Whole blocks straight from the caller's memory.
    const size_t blocks = length / 64;
    if (context->stage) {
      size_t absorbed = RunHashEngine(context->stage, context->state, bytes, blocks);
      if (absorbed) {
        bytes += absorbed;
        length -= absorbed;
        continue;
      }
    }
    SelectSha256Transform()(context, bytes, blocks);
    bytes += blocks * 64;
    length -= blocks * 64;
  }
}

void Sha256Final(Sha256Context* context, uint8_t digest[kSha256DigestSize]) {
  const uint32_t features = GetDigestRuntime().cpuFeatures;
  uint8_t* buffer = BlockBuffer(context);
  const uint32_t bitsLow = context->bitCountLow;
  const uint32_t bitsHigh = context->bitCountHigh;
  uint32_t fill = context->fill;
  buffer[fill++] = 0x80;
  if (fill > 56) {
    std::memset(buffer + fill, 0, 64 - fill);
    CompressBuffer(context, features);
    fill = 0;
  }
  std::memset(buffer + fill, 0, 56 - fill);
  StoreBigEndian(buffer + 56, bitsHigh);
  StoreBigEndian(buffer + 60, bitsLow);
  CompressBuffer(context, features);
  for (int i = 0; i < 8; ++i) StoreBigEndian(digest + 4 * i, context->state[i]);

  ReleaseHashEngineStage(context->stage);
  std::memset(context, 0, sizeof(*context));
}

void Sha256(const void* data, size_t length, uint8_t digest[kSha256DigestSize]) {
  std::memset(digest, 0, kSha256DigestSize);
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, data, length);
  Sha256Final(&context, digest);
}
