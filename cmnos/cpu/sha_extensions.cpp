/*
 * Decides whether the SHA instructions may run. ShaExtensionsReported combines the leaf 7 SHA bit,
 * SSSE3 and SSE4.1 in the feature word, and proof that the OS saves XMM state. DetectShaExtensions
 * reads the CPUID leaves and, only under OSXSAVE, XCR0 through CallGuarded, then passes both to
 * it.
 */
#include "cmnos/cpu/sha_extensions.h"

#include "cmnos/cpu/cpu_feature_bits.h"
#include "cmnos/cpu/cpu_instructions.h"
#include "cmnos/seh_guard.h"

namespace {

constexpr uint32_t kLeaf7EbxSha = 1u << 29;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EdxFxsr = 1u << 24;
constexpr uint64_t kXcr0SseState = 0x2;

bool OsxsaveEnabled(const CpuidLeaves& leaves) { return (leaves.leaf1.ecx & kLeaf1EcxOsxsave) != 0; }

}  // namespace

bool ShaExtensionsReported(const CpuidLeaves& leaves, uint32_t featureWord, uint64_t xcr0) {
  if (!(leaves.leaf7.ebx & kLeaf7EbxSha)) return false;
  constexpr uint32_t kNeeded = cpu_feature::kSsse3 | cpu_feature::kSse41;
  if ((featureWord & kNeeded) != kNeeded) return false;
  if (OsxsaveEnabled(leaves)) return (xcr0 & kXcr0SseState) != 0;
  return (leaves.leaf1.edx & kLeaf1EdxFxsr) != 0;
}

bool DetectShaExtensions(uint32_t featureWord) {
  if (!CpuidAvailable()) return false;
  const CpuidLeaves leaves = ReadCpuidLeaves(&ExecuteCpuid);
  uint64_t xcr0 = 0;
  // When CallGuarded reports failure, xcr0 goes back to zero, so bit 1 is clear and the answer is
  // false.
  if (OsxsaveEnabled(leaves) && !CallGuarded([&] { xcr0 = ExecuteXgetbv(); })) xcr0 = 0;
  return ShaExtensionsReported(leaves, featureWord, xcr0);
}
