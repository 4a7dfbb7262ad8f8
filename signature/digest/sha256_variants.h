// Every SHA-256 transform by name, with the processor it needs: for the tests
// and the benchmark, which force each one in turn (ForceSha256Transform).
#pragma once

#include <cstdint>

#include "signature/digest/sha256_transform.h"

struct Sha256Variant {
  const char* name;
  Sha256TransformFn transform;
  // A feature word for which the automatic choice would pick this transform
  // (apart from the SHA extensions, which are not in the word).
  uint32_t features;
  bool needsShaExtensions;
};

inline constexpr uint32_t kFeaturesPortable = 0x7;                  // FPU, MMX, SSE
inline constexpr uint32_t kFeaturesSse2 = 0xF;                      // + SSE2
inline constexpr uint32_t kFeaturesSsse3 = 0x3F;                    // + SSE3, SSSE3
inline constexpr uint32_t kFeaturesAvx = 0x3F | 0x4C0 | 0x4000000;  // + SSE4.x, AVX, Intel

inline constexpr Sha256Variant kSha256Variants[] = {
    {"portable", &Sha256TransformPortable, kFeaturesPortable, false},
    {"sse2", &Sha256TransformSse2, kFeaturesSse2, false},
    {"ssse3", &Sha256TransformSsse3, kFeaturesSsse3, false},
    {"avx", &Sha256TransformAvx, kFeaturesAvx, false},
    {"shaext", &Sha256TransformShaExtensions, kFeaturesAvx, true},
};

// Whether a processor with `cpuFeatures` (and SHA extensions as given) runs
// the variant's instructions.
inline bool ProcessorRuns(const Sha256Variant& variant, uint32_t cpuFeatures, bool shaExtensions) {
  constexpr uint32_t kInstructionSets = kCpuSse2 | kCpuSsse3 | kCpuAvx;
  if (variant.features & kInstructionSets & ~cpuFeatures) return false;
  return shaExtensions || !variant.needsShaExtensions;
}
