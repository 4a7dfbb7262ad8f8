// Whether the processor's SHA extensions (SHA256RNDS2, SHA256MSG1/MSG2) may be
// used. Kept apart from CpuFeatureWord, whose bits stay as they are: the
// digest module carries this capability beside the word.
#pragma once

#include <cstdint>

#include "cmnos/cpu/cpuid.h"

// True when leaf 7 reports SHA (EBX bit 29), `featureWord` holds SSSE3 and
// SSE4.1 (so their probes passed), and the OS saves the XMM registers: with
// OSXSAVE, XCR0 bit 1; without it, FXSAVE support (leaf 1 EDX bit 24). `leaves`
// come from ReadCpuidLeaves, so leaf 7 is zero where the highest basic leaf is
// below 7. `xcr0` is read only by the caller, and only with OSXSAVE.
bool ShaExtensionsReported(const CpuidLeaves& leaves, uint32_t featureWord, uint64_t xcr0);

// The same on this processor, for the word that detection computed. Never
// fails: a fault while reading CPUID or XCR0 gives false.
bool DetectShaExtensions(uint32_t featureWord);
