// SHA-extensions variant: SHA256RNDS2 runs two rounds per instruction on the
// state held as ABEF and CDGH, SHA256MSG1/MSG2 extend the schedule four words
// at a time. The working set nearly fits the eight XMM registers of 32-bit
// code: the compiler keeps half of the state on the stack between blocks,
// which measured no slower than keeping it in a register.
#include <immintrin.h>

#include "signature/digest/sha256_constants.h"
#include "signature/digest/sha256_transform.h"

#define SHAEXT_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

constexpr size_t kPrefetchDistance = 512;

// Four rounds with schedule vector `k` (W[4k..4k+3]): two SHA256RNDS2, each
// taking the low two words of W + K.
SHAEXT_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w, int k) {
  const __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants) + k));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// One step of the schedule after the rounds of vector k (held in cur, with
// prev = vector k-1): completes vector k+1 in `next` (already through
// SHA256MSG1) and starts vector k+3 in `prev`. Vectors past 15 are not made.
SHAEXT_TARGET inline void Schedule(int k, __m128i cur, __m128i& prev, __m128i& next) {
  if (k >= 3 && k <= 14) next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4)), cur);
  if (k >= 1 && k <= 12) prev = _mm_sha256msg1_epu32(prev, cur);
}

SHAEXT_TARGET void CompressBlocks(uint32_t* state, const uint8_t* blocks, size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // state[] is A..H; the instructions keep A B E F and C D G H, each with
  // its first letter in the highest word.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abefStart = abef;
    const __m128i cdghStart = cdgh;
    // Streaming a mapped file at this speed, the processor's own prefetch,
    // which starts anew in every 4 KiB page, left a quarter of the time to
    // cache misses. Asking for the line 512 bytes ahead, across page ends,
    // took that back. A prefetch never faults, also past the end of the input.
    _mm_prefetch(reinterpret_cast<const char*>(blocks) + kPrefetchDistance, _MM_HINT_T0);
    const __m128i* in = reinterpret_cast<const __m128i*>(blocks);
    __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(in + 0), byteSwap);
    __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), byteSwap);
    __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), byteSwap);
    __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), byteSwap);
    // Vector k lives in m[k mod 4]; fully unrolled so that the rotation of
    // the four names costs no moves.
#pragma GCC unroll 4
    for (int k = 0; k < 16; k += 4) {
      FourRounds(abef, cdgh, m0, k);
      Schedule(k, m0, m3, m1);
      FourRounds(abef, cdgh, m1, k + 1);
      Schedule(k + 1, m1, m0, m2);
      FourRounds(abef, cdgh, m2, k + 2);
      Schedule(k + 2, m2, m1, m3);
      FourRounds(abef, cdgh, m3, k + 3);
      Schedule(k + 3, m3, m2, m0);
    }
    abef = _mm_add_epi32(abef, abefStart);
    cdgh = _mm_add_epi32(cdgh, cdghStart);
  }

  // Back to A B C D and E F G H.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

}  // namespace

// Entered from code that only keeps 4-byte stack alignment: realign here once.
__attribute__((force_align_arg_pointer)) void Sha256TransformShaExtensions(Sha256Context* context,
                                                                           const uint8_t* blocks, size_t count) {
  CompressBlocks(context->state, blocks, count);
}
