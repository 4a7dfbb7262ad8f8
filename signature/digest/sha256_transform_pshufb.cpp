// The SSSE3 and AVX variants, which differ only in the instruction set the
// compiler may use: this one source is compiled once per variant, with
// SHA256_PSHUFB_VARIANT naming it (Ssse3 or Avx) and SHA256_PSHUFB_TARGET
// giving its target ("ssse3" or "avx", for the three-operand VEX forms).
// PSHUFB turns the big-endian words around, PALIGNR joins neighbouring
// schedule vectors. In the 32-bit Windows build the whole compression is
// hand-scheduled in sha256_rounds_i686_win.S (seven registers are too few for
// the compiler to keep the rounds out of each other's way).
#include "signature/digest/sha256_transform.h"

#if !defined(SHA256_PSHUFB_VARIANT) || !defined(SHA256_PSHUFB_TARGET)
#error "compile with SHA256_PSHUFB_VARIANT and SHA256_PSHUFB_TARGET (signature/digest/CMakeLists.txt)"
#endif

#define SHA256_JOIN2(a, b, c) a##b##c
#define SHA256_JOIN(a, b, c) SHA256_JOIN2(a, b, c)
#define SHA256_TRANSFORM SHA256_JOIN(Sha256Transform, SHA256_PSHUFB_VARIANT, )
#define SHA256_I686_BLOCKS SHA256_JOIN(Sha256Blocks, SHA256_PSHUFB_VARIANT, I686)

#if defined(__i386__) && defined(_WIN32)

extern "C" void SHA256_I686_BLOCKS(uint32_t state[8], const uint8_t* blocks, size_t count);

void SHA256_TRANSFORM(Sha256Context* context, const uint8_t* blocks, size_t count) {
  SHA256_I686_BLOCKS(context->state, blocks, count);
}

#else

#include <immintrin.h>

#include "signature/digest/sha256_constants.h"

// Everything below may use the instructions; it runs only where the
// processor has them.
#define SHA256_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define SHA256_TARGET_PUSH(isa) SHA256_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
SHA256_TARGET_PUSH(SHA256_PSHUFB_TARGET)
#else
#define SHA256_TARGET(isa) SHA256_PRAGMA(GCC target(isa))
SHA256_TARGET(SHA256_PSHUFB_TARGET)
#endif

namespace {

inline __m128i ByteSwapWords(__m128i x) {
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3));
}

inline __m128i ConcatShift4(__m128i hi, __m128i lo) { return _mm_alignr_epi8(hi, lo, 4); }

}  // namespace

#include "signature/digest/sha256_simd_rounds.inc"

// Entered from code that only keeps 4-byte stack alignment: realign here once.
__attribute__((force_align_arg_pointer)) void SHA256_TRANSFORM(Sha256Context* context, const uint8_t* blocks,
                                                               size_t count) {
  CompressBlocks(context->state, blocks, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#endif

#endif
