#include "cmnos/cpu/feature_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "cmnos/cpu/cpu_feature_bits.h"

using namespace cpu_feature;

namespace {

// Leaf 1 EDX, leaf 1 ECX and leaf 7 EBX positions, named as the flags are.
constexpr uint32_t kEdxFpu = 1u << 0, kEdxMmx = 1u << 23, kEdxSse = 1u << 25, kEdxSse2 = 1u << 26;
constexpr uint32_t kEcxSse3 = 1u << 0, kEcxPclmul = 1u << 1, kEcxSsse3 = 1u << 9, kEcxSse41 = 1u << 19,
                   kEcxSse42 = 1u << 20, kEcxAes = 1u << 25, kEcxOsxsave = 1u << 27, kEcxAvx = 1u << 28;
constexpr uint32_t kEbxBmi1 = 1u << 3, kEbxAvx2 = 1u << 5, kEbxBmi2 = 1u << 8, kEbxErms = 1u << 9;
constexpr uint32_t kExtXop = 1u << 11;

constexpr uint32_t kAllEdx = kEdxFpu | kEdxMmx | kEdxSse | kEdxSse2;
constexpr uint32_t kAllEcx =
    kEcxSse3 | kEcxPclmul | kEcxSsse3 | kEcxSse41 | kEcxSse42 | kEcxAes | kEcxOsxsave | kEcxAvx;
constexpr uint32_t kAllEbx = kEbxBmi1 | kEbxAvx2 | kEbxBmi2 | kEbxErms;

constexpr uint32_t kIntelSkylakeX = 0x00050654;  // family 6, model 0x55
constexpr uint32_t kAmdBulldozer = 0x00600F12;   // family 0x15

CpuidLeaves MakeLeaves(const char* vendor, uint32_t signature, uint32_t edx, uint32_t ecx, uint32_t ebx7,
                       uint32_t extendedEcx = 0) {
  char name[12] = {};
  std::memcpy(name, vendor, std::min(sizeof(name), std::strlen(vendor)));
  CpuidLeaves leaves{};
  leaves.leaf0.eax = 0xD;
  std::memcpy(&leaves.leaf0.ebx, name, 4);
  std::memcpy(&leaves.leaf0.edx, name + 4, 4);
  std::memcpy(&leaves.leaf0.ecx, name + 8, 4);
  leaves.leaf1 = {signature, 0, ecx, edx};
  leaves.leaf7.ebx = ebx7;
  leaves.extendedMax.eax = 0x80000008;
  leaves.extended1.ecx = extendedEcx;
  return leaves;
}

// Scripted probe outcomes; records which probes ran, in order.
struct ScriptedProbes {
  Probe failing = Probe::kXgetbv;
  ProbeOutcome failure = ProbeOutcome::kPass;  // kPass: every probe passes
  std::vector<Probe> ran;

  static ProbeOutcome Run(Probe probe, void* context) {
    auto* self = static_cast<ScriptedProbes*>(context);
    self->ran.push_back(probe);
    return probe == self->failing ? self->failure : ProbeOutcome::kPass;
  }
  ProbeRunner runner() { return {&Run, this}; }
};

constexpr uint32_t kFullIntelWord = kFpu | kMmx | kSse | kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kAesNi |
                                    kPclmulqdq | kAvx | kAvx2 | kBmi1 | kBmi2 | kFastRepMovsb | kIntelAvx;

using P = Probe;
using O = ProbeOutcome;

TEST(FeatureRulesTest, EachLeafBitMapsToItsFeature) {
  static constexpr struct {
    uint32_t edx, ecx, ebx7, extendedEcx, word;
  } kCases[] = {
      {kEdxFpu, 0, 0, 0, kFpu},          {kEdxMmx, 0, 0, 0, kMmx},
      {kEdxSse, 0, 0, 0, kSse},          {kEdxSse2, 0, 0, 0, kSse2},
      {0, kEcxSse3, 0, 0, kSse3},        {0, kEcxSsse3, 0, 0, kSsse3},
      {0, kEcxSse41, 0, 0, kSse41},      {0, kEcxSse42, 0, 0, kSse42},
      {0, kEcxAes, 0, 0, kAesNi},        {0, kEcxPclmul, 0, 0, kPclmulqdq},
      {0, kEcxAvx, 0, 0, kAvx},          {0, 0, kEbxAvx2, 0, kAvx2},
      {0, 0, kEbxBmi1, 0, kBmi1},        {0, 0, kEbxBmi2, 0, kBmi2},
      {0, 0, kEbxErms, 0, kFastRepMovsb},
      {0, kEcxOsxsave, 0, 0, 0},         {0, 0, 0, kExtXop, 0},  // XOP comes only from the AMD rule
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "edx " << c.edx << " ecx " << c.ecx << " ebx7 " << c.ebx7);
    EXPECT_EQ(c.word, LeafFeatureBits(MakeLeaves("GenuineIntel", 0, c.edx, c.ecx, c.ebx7, c.extendedEcx)));
  }
}

TEST(FeatureRulesTest, VendorFamilyAndModelRules) {
  static constexpr struct {
    const char* vendor;
    uint32_t signature;
    uint32_t wordBefore;
    uint32_t extendedEcx;
    uint32_t added;
  } kCases[] = {
      {"GenuineIntel", 0x00000543, 0, 0, kOlderCore},                   // family 5
      {"GenuineIntel", 0x000106C2, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x1C
      {"GenuineIntel", 0x00020661, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x26
      {"GenuineIntel", 0x00020671, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x27
      {"GenuineIntel", 0x00030651, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x35
      {"GenuineIntel", 0x00030661, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x36
      {"GenuineIntel", 0x00030673, 0, 0, kOlderCore | kIntelLowPower},  // 6/0x37
      {"GenuineIntel", 0x000306C3, 0, 0, 0},                            // 6/0x3C
      {"GenuineIntel", 0x000106A5, 0, 0, 0},                            // 6/0x1A
      {"GenuineIntel", 0x00000F29, 0, 0, 0},                            // family 0xF
      {"GenuineIntel", 0x000306C3, kAvx, 0, kIntelAvx},
      {"GenuineIntel", 0x000306C3, kAvx, kExtXop, kIntelAvx},  // XOP is AMD's only
      {"CentaurHauls", 0x00000540, 0, 0, kOlderCore},          // family 5
      {"CentaurHauls", 0x000006D0, 0, 0, kOlderCore},          // 6/0xD
      {"CentaurHauls", 0x000006F2, 0, 0, 0},                   // 6/0xF
      {"CentaurHauls", 0x000107F2, 0, 0, 0},                   // 6/0x1F
      {"CentaurHauls", 0x000006D0, kAvx, 0, kOlderCore},
      {"AuthenticAMD", 0x00000435, 0, 0, kOlderCore},  // family 4
      {"AuthenticAMD", 0x00000551, 0, 0, kOlderCore},  // 5/5
      {"AuthenticAMD", 0x00000562, 0, 0, 0},           // 5/6
      {"AuthenticAMD", 0x00000580, 0, 0, 0},           // 5/8
      {"AuthenticAMD", 0x000005A0, 0, 0, kOlderCore},  // 5/0xA
      {"AuthenticAMD", 0x00000F48, 0, 0, 0},           // family 0xF
      {"AuthenticAMD", kAmdBulldozer, kAvx, kExtXop, kXop},
      {"AuthenticAMD", kAmdBulldozer, 0, kExtXop, 0},
      {"AuthenticAMD", kAmdBulldozer, kAvx, 0, 0},
      {"HygonGenuine", 0x00000435, kAvx, kExtXop, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.vendor << std::hex << " signature " << c.signature << " word "
                                    << c.wordBefore);
    const CpuidLeaves leaves = MakeLeaves(c.vendor, c.signature, 0, 0, 0, c.extendedEcx);
    EXPECT_EQ(c.wordBefore | c.added, ApplyVendorRules(leaves, c.wordBefore));
  }
}

// Leaves and a failing probe, with the word they give and the probes that ran.
struct ProbeCase {
  const char* name;
  const char* vendor;
  uint32_t signature, edx, ecx, ebx7, extendedEcx;
  Probe failing;
  ProbeOutcome failure;
  uint32_t word;
  std::vector<Probe> ran;
};
const ProbeCase kProbeCases[] = {
    {"everything present and correct", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0,
     P::kXgetbv, O::kPass, kFullIntelWord,
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"no leaves", "", 0, 0, 0, 0, 0, P::kXgetbv, O::kPass, 0, {}},
    {"SSE3 missing clears SSSE3 only", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx & ~kEcxSse3, kAllEbx,
     0, P::kXgetbv, O::kPass, kFullIntelWord & ~(kSse3 | kSsse3),
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSse2}},
    {"SSE missing clears SSE2 only", "GenuineIntel", kIntelSkylakeX, kAllEdx & ~kEdxSse, kAllEcx, kAllEbx, 0,
     P::kXgetbv, O::kPass, kFullIntelWord & ~(kSse | kSse2),
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3}},
    {"SSE4.2 missing clears AVX, AVX2 and PCLMULQDQ", "GenuineIntel", kIntelSkylakeX, kAllEdx,
     kAllEcx & ~kEcxSse42, kAllEbx, 0, P::kXgetbv, O::kPass,
     kFullIntelWord & ~(kSse42 | kAvx | kAvx2 | kPclmulqdq), {P::kSse41, P::kSsse3, P::kSse2}},
    {"AVX without OSXSAVE", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx & ~kEcxOsxsave, kAllEbx, 0,
     P::kXgetbv, O::kPass, kFullIntelWord & ~(kAvx | kAvx2),
     {P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"YMM state not enabled", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kXgetbv,
     O::kFail, kFullIntelWord & ~(kAvx | kAvx2),
     {P::kXgetbv, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"XGETBV faults", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kXgetbv, O::kFault,
     kFullIntelWord & ~(kAvx | kAvx2),
     {P::kXgetbv, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"AVX2 reported without AVX", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx & ~kEcxAvx, kAllEbx, 0,
     P::kXgetbv, O::kPass, kFullIntelWord & ~(kAvx | kAvx2 | kIntelAvx),
     {P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"AVX probe wrong", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kAvx, O::kFail, 0,
     {P::kXgetbv, P::kAvx}},
    {"AVX probe faults", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kAvx, O::kFault, 0,
     {P::kXgetbv, P::kAvx}},
    {"carry-less multiply wrong", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0,
     P::kCarrylessMultiply, O::kFail, 0, {P::kXgetbv, P::kAvx, P::kCarrylessMultiply}},
    {"CRC32 faults", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kCrc32, O::kFault, 0,
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32}},
    {"SSE4.1 wrong", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kSse41, O::kFail, 0,
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32, P::kSse41}},
    {"SSSE3 faults", "GenuineIntel", kIntelSkylakeX, kAllEdx, kAllEcx, kAllEbx, 0, P::kSsse3, O::kFault, 0,
     {P::kXgetbv, P::kAvx, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3}},
    {"SSE2 wrong on an SSE2-only processor", "GenuineIntel", 0x00000F29, kAllEdx, 0, 0, 0, P::kSse2,
     O::kFail, 0, {P::kSse2}},
    {"AMD with XOP", "AuthenticAMD", kAmdBulldozer, kAllEdx, kAllEcx, kEbxBmi1, kExtXop, P::kXgetbv,
     O::kPass, kFpu | kMmx | kSse | kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kAesNi | kPclmulqdq | kAvx |
                   kXop | kBmi1,
     {P::kXgetbv, P::kAvx, P::kXop, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
    {"XOP probe wrong", "AuthenticAMD", kAmdBulldozer, kAllEdx, kAllEcx, kEbxBmi1, kExtXop, P::kXop,
     O::kFail, 0, {P::kXgetbv, P::kAvx, P::kXop}},
    {"XOP reported but YMM state off", "AuthenticAMD", kAmdBulldozer, kAllEdx, kAllEcx, kEbxBmi1, kExtXop,
     P::kXgetbv, O::kFail,
     kFpu | kMmx | kSse | kSse2 | kSse3 | kSsse3 | kSse41 | kSse42 | kAesNi | kPclmulqdq | kBmi1,
     {P::kXgetbv, P::kCarrylessMultiply, P::kCrc32, P::kSse41, P::kSsse3, P::kSse2}},
};

TEST(FeatureRulesTest, PrerequisitesAndProbes) {
  for (const auto& c : kProbeCases) {
    SCOPED_TRACE(c.name);
    ScriptedProbes probes;
    probes.failing = c.failing;
    probes.failure = c.failure;
    const CpuidLeaves leaves = MakeLeaves(c.vendor, c.signature, c.edx, c.ecx, c.ebx7, c.extendedEcx);
    EXPECT_EQ(c.word, FeatureWordFromLeaves(leaves, probes.runner())) << std::hex << c.word;
    EXPECT_EQ(c.ran, probes.ran);
  }
}

TEST(FeatureRulesTest, YmmStateNeedsBothXmmAndYmmBits) {
  static constexpr struct {
    uint64_t xcr0;
    bool enabled;
  } kCases[] = {{0x7, true}, {0x6, true}, {0xE7, true}, {0x3, false}, {0x5, false}, {0x1, false}, {0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.xcr0);
    EXPECT_EQ(c.enabled, YmmStateEnabled(c.xcr0));
  }
}

}  // namespace
