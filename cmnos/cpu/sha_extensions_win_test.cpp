/*
 * Tests ShaExtensionsReported two ways. First on hand-filled leaves, with one condition missing in
 * each case. Then through ReadCpuidLeaves on a fake processor, where leaf 7 must count only when
 * leaf 0 names 7 or higher as the highest basic leaf.
 */
#include "cmnos/cpu/sha_extensions.h"

#include <gtest/gtest.h>

#include "cmnos/cpu/cpu_feature_bits.h"
#include "tests/support/fake_cpuid_win.h"

using namespace cpu_feature;

namespace {

constexpr uint32_t kEbxSha = 1u << 29;
constexpr uint32_t kEcxOsxsave = 1u << 27;
constexpr uint32_t kEdxFxsr = 1u << 24;
// ShaExtensionsReported looks only at SSSE3 and SSE4.1 in this word; the failing cases clear one
// of them.
constexpr uint32_t kSseWord = kSse | kSse2 | kSse3 | kSsse3 | kSse41;

TEST(ShaExtensions, ReportedOnlyWithEveryCondition) {
  // The "no SHA bit" case sets every leaf 7 EBX bit except 29, so no neighbouring bit can stand in
  // for it. With OSXSAVE clear, XCR0 is ignored and FXSR decides.
  static constexpr struct {
    const char* what;
    uint32_t ebx7, ecx1, edx1, word;
    uint64_t xcr0;
    bool reported;
  } kCases[] = {
      {"SHA, OSXSAVE, XMM state saved", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord, 0x7, true},
      {"XMM state alone is enough", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord, 0x3, true},
      {"no OSXSAVE, FXSAVE saves XMM", kEbxSha, 0, kEdxFxsr, kSseWord, 0, true},
      {"no SHA bit", ~kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord, 0x7, false},
      {"SSE4.1 missing from the word", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord & ~kSse41, 0x7, false},
      {"SSSE3 missing from the word", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord & ~kSsse3, 0x7, false},
      {"empty word (a probe failed)", kEbxSha, kEcxOsxsave, kEdxFxsr, 0, 0x7, false},
      {"OS does not save XMM (XCR0 bit 1)", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord, 0x5, false},
      {"XCR0 unreadable", kEbxSha, kEcxOsxsave, kEdxFxsr, kSseWord, 0, false},
      {"no OSXSAVE and no FXSAVE", kEbxSha, 0, 0, kSseWord, 0x7, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    CpuidLeaves leaves{};
    // Highest leaf 7 keeps the table plausible; ShaExtensionsReported itself reads only leaf 1 and
    // leaf 7.
    leaves.leaf0.eax = 7;
    leaves.leaf1.ecx = c.ecx1;
    leaves.leaf1.edx = c.edx1;
    leaves.leaf7.ebx = c.ebx7;
    EXPECT_EQ(c.reported, ShaExtensionsReported(leaves, c.word, c.xcr0));
  }
}

// A processor whose highest basic leaf is below 7 answers leaf 7 with stale
// data that may have bit 29 set; that must not count as SHA.
TEST(ShaExtensions, LeafSevenCountsOnlyBelowTheHighestLeaf) {
  for (uint32_t highest : {6u, 7u, 0xDu}) {
    SCOPED_TRACE(highest);
    FakeProcessor processor;
    processor.leaves[0] = {highest, 0, 0, 0};
    processor.leaves[1] = {0, 0, kEcxOsxsave, kEdxFxsr};
    // Leaf 7 and the highest leaf both answer with the SHA bit.
    processor.leaves[7] = processor.leaves[highest] = {0, kEbxSha, 0, 0};
    const ScopedFakeProcessor installed(processor);
    // Only 7 and 0xD may report SHA; with 6, ReadCpuidLeaves must drop the bit 29 that leaf 7
    // answers with.
    EXPECT_EQ(highest >= 7, ShaExtensionsReported(ReadCpuidLeaves(&FakeCpuid), kSseWord, 0x7));
  }
}

}  // namespace
