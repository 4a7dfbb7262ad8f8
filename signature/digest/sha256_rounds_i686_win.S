// SHA-256 compression for 32-bit x86 (cdecl, Intel syntax), in an SSSE3 and
// an AVX form:
//   void Sha256BlocksSsse3I686(uint32_t state[8], const uint8_t* blocks, size_t count)
//   void Sha256BlocksAvxI686(uint32_t state[8], const uint8_t* blocks, size_t count)
//
// The scalar rounds are the bottleneck of 32-bit code: eight working
// variables and their temporaries do not fit in seven registers. Here a and e
// stay in registers together with b^c (the previous round's a^b, for Maj) and
// f^g (the previous e^f, for Ch); b, c, d, f, g, h live in an 8-slot ring on
// the stack whose slots are renamed each round instead of moved. The message
// schedule is computed four words at a time in XMM registers, a quarter of it
// after each round, and W+K goes to a 16-word ring on a 64-byte-aligned stack
// area that the rounds read.
//
// The SSSE3 form uses SSE2 and SSSE3 instructions only; the AVX form writes
// the sigma computations of the schedule in three-operand VEX form, which
// saves the register copies (the rest stays in the legacy encoding, which
// costs nothing once VZEROUPPER has cleared the YMM upper halves). Each uses
// only what the feature word guarantees when it selects that transform.

        .intel_syntax noprefix
        .text

        .set ISA_SSSE3, 1     // which form COMPRESS_BLOCKS is expanding
        .set ISA_AVX, 2

// Stack frame, from the 64-byte-aligned ESP.
        .set WK, 0            // W[t]+K[t] ring, 16 words
        .set VARS, 64         // a..h ring, slot of variable v in round i: (v - i) mod 8
        .set STATE, 96        // saved argument: state
        .set DATA, 100        //                 next block
        .set END, 104         //                 end of the blocks
        .set SAVED_ESP, 108
        .set KPTR, 112        // K of the schedule vectors being made
        .set LEFT, 116        // passes left over rounds 0..47
        .set FRAME, 120

#include "sha256_rounds_i686_macros_win.inc"

// The whole function, once for each instruction set of the schedule.
.macro COMPRESS_BLOCKS name
        .globl  _\name
        .def    _\name; .scl 2; .type 32; .endef
        .p2align 4
_\name:
.if ISA == ISA_AVX
        vzeroupper                            // clean upper halves: no penalty for the legacy forms
.endif
        push    ebp
        push    ebx
        push    esi
        push    edi
        mov     eax, esp
        sub     esp, FRAME
        and     esp, -64
        mov     [esp + SAVED_ESP], eax
        mov     ecx, [eax + 28]               // count
        test    ecx, ecx
        jz      .Ldone_\name
        mov     edx, [eax + 24]               // blocks
        shl     ecx, 6
        add     ecx, edx
        mov     [esp + DATA], edx
        mov     [esp + END], ecx
        mov     esi, [eax + 20]               // state
        mov     [esp + STATE], esi
        movdqu  xmm4, [esi]
        movdqu  xmm5, [esi + 16]
        movdqa  [esp + VARS], xmm4
        movdqa  [esp + VARS + 16], xmm5

        // The first block's message; the rounds of each block load the next.
        mov     edx, [esp + DATA]
        movdqa  xmm7, [ByteSwap]
        movdqu  xmm0, [edx]
        movdqu  xmm1, [edx + 16]
        movdqu  xmm2, [edx + 32]
        movdqu  xmm3, [edx + 48]
        pshufb  xmm0, xmm7
        pshufb  xmm1, xmm7
        pshufb  xmm2, xmm7
        pshufb  xmm3, xmm7
        movdqa  xmm4, [RoundConstants]
        paddd   xmm4, xmm0
        movdqa  xmm5, [RoundConstants + 16]
        paddd   xmm5, xmm1
        movdqa  xmm6, [RoundConstants + 32]
        paddd   xmm6, xmm2
        movdqa  xmm7, [RoundConstants + 48]
        paddd   xmm7, xmm3
        movdqa  [esp + WK], xmm4
        movdqa  [esp + WK + 16], xmm5
        movdqa  [esp + WK + 32], xmm6
        movdqa  [esp + WK + 48], xmm7

        .p2align 4
.Lblock_\name:
        mov     eax, [esp + VARS]             // a
        mov     ebx, [esp + VARS + 16]        // e
        mov     ecx, [esp + VARS + 4]
        xor     ecx, [esp + VARS + 8]         // b^c
        mov     ebp, [esp + VARS + 20]
        xor     ebp, [esp + VARS + 24]        // f^g

        // Rounds 0..47 in three passes of sixteen: vector j of the schedule
        // (W[4j..4j+3]) is made during rounds 4j-16..4j-13, in the XMM
        // register whose vector it replaces. Both rings repeat every sixteen
        // rounds, so ROUND takes the round number modulo 16. (Fully unrolled,
        // the block ran no faster.)

        mov     dword ptr [esp + KPTR], OFFSET RoundConstants + 64
        mov     dword ptr [esp + LEFT], 3
.Lscheduled_\name:
        SIXTEEN_ROUNDS SCHEDULE
        // Sixteen rounds leave a, e and b^c in other registers: move them back.
        mov     ebx, eax
        mov     eax, esi
        mov     ecx, edx
        add     dword ptr [esp + KPTR], 64
        sub     dword ptr [esp + LEFT], 1
        jnz     .Lscheduled_\name
        // Rounds 48..63 read the ring and, unless this is the last block,
        // fill it with the next block's first sixteen words.
        mov     edx, [esp + DATA]
        add     edx, 64
        cmp     edx, [esp + END]
        je      .Llast_\name
        SIXTEEN_ROUNDS NEXT_BLOCK
        jmp     .Lrounds_done_\name
.Llast_\name:
        SIXTEEN_ROUNDS NO_XMM_WORK
.Lrounds_done_\name:
        // a and e back into the ring (after 64 rounds every slot is where round 0 had it).
        mov     [esp + VARS], esi
        mov     [esp + VARS + 16], eax
        // Word by word: a 16-byte load of slots written by separate 4-byte
        // stores would wait for them to be written instead of taking them
        // forwarded.
        mov     esi, [esp + STATE]
.irp k, 0, 4, 8, 12, 16, 20, 24, 28
        mov     eax, [esp + VARS + \k]
        add     eax, [esi + \k]
        mov     [esi + \k], eax
        mov     [esp + VARS + \k], eax
.endr
        mov     edx, [esp + DATA]
        add     edx, 64
        mov     [esp + DATA], edx
        cmp     edx, [esp + END]
        jne     .Lblock_\name

.Ldone_\name:
        mov     esp, [esp + SAVED_ESP]
        pop     edi
        pop     esi
        pop     ebx
        pop     ebp
        ret
.endm

        .set ISA, ISA_AVX
        COMPRESS_BLOCKS Sha256BlocksAvxI686
        .set ISA, ISA_SSSE3
        COMPRESS_BLOCKS Sha256BlocksSsse3I686

        .section .rdata,"dr"
        .p2align 4
ByteSwap:       // big-endian words to native
        .byte 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12
SigmaToLow:     // words 0 and 2 to words 0 and 1, zeros above
        .byte 0, 1, 2, 3, 8, 9, 10, 11, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80
SigmaToHigh:    // words 0 and 2 to words 2 and 3, zeros below
        .byte 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0, 1, 2, 3, 8, 9, 10, 11
RoundConstants:
        .long 0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5
        .long 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5
        .long 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3
        .long 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174
        .long 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc
        .long 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da
        .long 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7
        .long 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967
        .long 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13
        .long 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85
        .long 0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3
        .long 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070
        .long 0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5
        .long 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3
        .long 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208
        .long 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
