// The SHA-256 compression over whole 64-byte blocks, in one variant per
// instruction set. Every variant computes the same function: it folds `count`
// big-endian message blocks into context->state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cmnos/cpu/cpu_feature_bits.h"
#include "signature/digest/sha256.h"

using Sha256TransformFn = void (*)(Sha256Context* context, const uint8_t* blocks, size_t count);

// Expands each block's schedule in place in context->work.
void Sha256TransformPortable(Sha256Context* context, const uint8_t* blocks, size_t count);
void Sha256TransformSse2(Sha256Context* context, const uint8_t* blocks, size_t count);
void Sha256TransformSsse3(Sha256Context* context, const uint8_t* blocks, size_t count);
void Sha256TransformAvx(Sha256Context* context, const uint8_t* blocks, size_t count);
// Needs SHA, SSE4.1 and SSSE3; used only once the self-test has passed.
void Sha256TransformShaExtensions(Sha256Context* context, const uint8_t* blocks, size_t count);

// CpuFeatureWord bits the choice depends on.
inline constexpr uint32_t kCpuSse2 = cpu_feature::kSse2;
inline constexpr uint32_t kCpuSsse3 = cpu_feature::kSsse3;
inline constexpr uint32_t kCpuAvx = cpu_feature::kAvx;
inline constexpr uint32_t kCpuXop = cpu_feature::kXop;
inline constexpr uint32_t kCpuIntelAvx = cpu_feature::kIntelAvx;

// The SIMD transform for a processor with SSE2 (the caller checks SSE2).
// There is no XOP variant: a processor with XOP gets the next choice in order,
// which is AVX only for an Intel processor with AVX, and SSSE3 otherwise.
Sha256TransformFn ChooseSha256Transform(uint32_t cpuFeatures);

// The transform that SHA-256 update and final use now: a forced one if set;
// else the portable one without SSE2, the SHA-extensions one where the
// runtime allows it, and otherwise ChooseSha256Transform.
Sha256TransformFn SelectSha256Transform();

// For tests and benchmarks only (the program never calls it): makes every
// digest use `transform`, whatever the processor; null restores the choice.
// The caller makes sure the processor runs it.
void ForceSha256Transform(Sha256TransformFn transform);
