// AVX variant. In the 32-bit Windows build the whole compression is
// hand-scheduled in sha256_rounds_i686_win.S (seven registers are too few for the
// compiler to keep the rounds out of each other's way); elsewhere the SSSE3
// schedule in three-operand VEX form.
#include "signature/digest/sha256_transform.h"

#if defined(__i386__) && defined(_WIN32)

extern "C" void Sha256BlocksAvxI686(uint32_t state[8], const uint8_t* blocks, size_t count);

void Sha256TransformAvx(Sha256Context* context, const uint8_t* blocks, size_t count) {
  Sha256BlocksAvxI686(context->state, blocks, count);
}

#else

#include <immintrin.h>

#include "signature/digest/sha256_constants.h"

// Everything below may use the instructions; it runs only where the
// processor has them.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC target("avx")
#endif

namespace {

inline __m128i ByteSwapWords(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

inline __m128i ConcatShift4(__m128i hi, __m128i lo) { return _mm_alignr_epi8(hi, lo, 4); }

}  // namespace

#include "signature/digest/sha256_simd_rounds.inc"

// Entered from code that only keeps 4-byte stack alignment: realign here once.
__attribute__((force_align_arg_pointer)) void Sha256TransformAvx(Sha256Context* context,
                                                                 const uint8_t* blocks, size_t count) {
  CompressBlocks(context->state, blocks, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
