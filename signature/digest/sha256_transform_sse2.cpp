// SSE2 variant: no byte shuffle and no PALIGNR, so both are built from
// shifts and word shuffles.
#include <emmintrin.h>

#include "signature/digest/sha256_constants.h"
#include "signature/digest/sha256_transform.h"

// Everything below may use the instructions; it runs only where the
// processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC target("sse2")
#endif

namespace {

inline __m128i ByteSwapWords(__m128i x) {
  x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  x = _mm_shufflelo_epi16(x, 0xB1);
  return _mm_shufflehi_epi16(x, 0xB1);
}

inline __m128i ConcatShift4(__m128i hi, __m128i lo) {
  return _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
}

}  // namespace

#include "signature/digest/sha256_simd_rounds.inc"

// Entered from code that only keeps 4-byte stack alignment: realign here once.
__attribute__((force_align_arg_pointer)) void Sha256TransformSse2(Sha256Context* context,
                                                                  const uint8_t* blocks, size_t count) {
  CompressBlocks(context->state, blocks, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
