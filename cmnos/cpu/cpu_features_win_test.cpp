#include "cmnos/cpu/cpu_features.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "cmnos/cpu/cpu_feature_bits.h"
#include "cmnos/cpu/cpu_instructions.h"
#include "cmnos/cpu/probes.h"
#include "tests/support/fake_cpuid_win.h"

using namespace cpu_feature;

namespace {

bool Bit(uint32_t value, int position) { return (value >> position) & 1; }

// Recomputes the word from the raw leaves for a processor whose instructions
// all work, which is what this test machine is.
TEST(CpuFeaturesTest, WordOnThisProcessorMatchesItsCpuid) {
  ASSERT_TRUE(CpuidAvailable());
  CpuidRegs leaf0, leaf1, leaf7{}, extendedMax, extended1{};
  ExecuteCpuid(0, &leaf0);
  ExecuteCpuid(1, &leaf1);
  if (leaf0.eax >= 7) ExecuteCpuid(7, &leaf7);
  ExecuteCpuid(0x80000000, &extendedMax);
  if (extendedMax.eax >= 0x80000001) ExecuteCpuid(0x80000001, &extended1);
  const bool intel = leaf0.ebx == 0x756E6547 && leaf0.edx == 0x49656E69 && leaf0.ecx == 0x6C65746E;
  const bool amd = leaf0.ebx == 0x68747541 && leaf0.edx == 0x69746E65 && leaf0.ecx == 0x444D4163;
  const bool osxsave = Bit(leaf1.ecx, 27);
  const bool ymm = osxsave && (ExecuteXgetbv() & 6) == 6;

  const bool sse = Bit(leaf1.edx, 25), sse2 = sse && Bit(leaf1.edx, 26);
  const bool sse3 = sse2 && Bit(leaf1.ecx, 0), ssse3 = sse3 && Bit(leaf1.ecx, 9);
  const bool sse41 = ssse3 && Bit(leaf1.ecx, 19), sse42 = sse41 && Bit(leaf1.ecx, 20);
  const bool avx = sse42 && ymm && Bit(leaf1.ecx, 28);
  const struct {
    uint32_t bit;
    bool expected;
  } kBits[] = {
      {kFpu, Bit(leaf1.edx, 0)},
      {kMmx, Bit(leaf1.edx, 23)},
      {kSse, sse},
      {kSse2, sse2},
      {kSse3, sse3},
      {kSsse3, ssse3},
      {kSse41, sse41},
      {kSse42, sse42},
      {kAesNi, Bit(leaf1.ecx, 25)},
      {kPclmulqdq, sse42 && Bit(leaf1.ecx, 1)},
      {kAvx, avx},
      {kXop, amd && avx && Bit(extended1.ecx, 11)},
      {kAvx2, avx && Bit(leaf7.ebx, 5)},
      {kBmi1, Bit(leaf7.ebx, 3)},
      {kBmi2, Bit(leaf7.ebx, 8)},
      {kFastRepMovsb, Bit(leaf7.ebx, 9)},
      {kIntelAvx, intel && Bit(leaf1.ecx, 28)},
  };
  const uint32_t word = DetectCpuFeatures();
  for (const auto& b : kBits) {
    SCOPED_TRACE(testing::Message() << "bit 0x" << std::hex << b.bit);
    EXPECT_EQ(b.expected, (word & b.bit) != 0);
  }
  // No VIA engine on this machine.
  EXPECT_EQ(0u, word & (kViaHash | kViaHashMultiBlock | kViaMontgomery | kViaCrypt));
}

TEST(CpuFeaturesTest, EveryProbeOfAReportedClassPassesHere) {
  CpuidRegs leaf1, extended1{}, extendedMax;
  ExecuteCpuid(1, &leaf1);
  ExecuteCpuid(0x80000000, &extendedMax);
  if (extendedMax.eax >= 0x80000001) ExecuteCpuid(0x80000001, &extended1);
  const struct {
    Probe probe;
    bool reported;
  } kProbes[] = {
      {Probe::kSse2, Bit(leaf1.edx, 26)},      {Probe::kSsse3, Bit(leaf1.ecx, 9)},
      {Probe::kSse41, Bit(leaf1.ecx, 19)},     {Probe::kCrc32, Bit(leaf1.ecx, 20)},
      {Probe::kCarrylessMultiply, Bit(leaf1.ecx, 1) && Bit(leaf1.ecx, 19)},
      {Probe::kXgetbv, Bit(leaf1.ecx, 27)},
      {Probe::kAvx, Bit(leaf1.ecx, 28) && RunProbe(Probe::kXgetbv, nullptr) == ProbeOutcome::kPass},
      {Probe::kXop, Bit(extended1.ecx, 11) && Bit(leaf1.ecx, 28)},
  };
  for (const auto& p : kProbes) {
    SCOPED_TRACE(static_cast<int>(p.probe));
    if (!p.reported) continue;
    EXPECT_EQ(ProbeOutcome::kPass, RunProbe(p.probe, nullptr));
  }
}

bool NoCpuid() { return false; }
bool HasCpuid() { return true; }

// An SSE processor with an enabled hash engine (or, with `sse` false, the
// same one reporting no SSE).
FakeProcessor ViaProcessor(bool sse) {
  FakeProcessor processor;
  processor.leaves[0] = {1, 0x746E6543, 0x736C7561, 0x48727561};  // "CentaurHauls"
  processor.leaves[1] = {0x000006A9, 0, 0, sse ? (1u << 25) | 1u : 1u};
  processor.leaves[0xC0000000] = {0xC0000001, 0, 0, 0};
  processor.leaves[0xC0000001] = {0, 0, 0, 3u << 10};
  return processor;
}

void WriteCompleteAnswer(const void*, void* state, uint32_t) {
  auto* words = static_cast<uint32_t*>(state);
  words[0] = 0x3BC155D6;
  words[3] = 0x0929FDA9;
  words[7] = 0x3050F33F;
}

ProbeOutcome NeverRun(Probe, void*) {
  ADD_FAILURE() << "no probe is reachable here";
  return ProbeOutcome::kFail;
}

TEST(CpuFeaturesTest, DetectionWithoutUsableCpuidIsZero) {
  static constexpr struct {
    const char* name;
    bool (*available)();
    size_t cpuidCalls;
  } kCases[] = {
      {"EFLAGS ID bit fixed", &NoCpuid, 0},
      {"CPUID faults", &HasCpuid, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcessor faulting;
    faulting.faultingLeaf = 0;
    const ScopedFakeProcessor installed(faulting);
    const CpuEnvironment environment{c.available, &FakeCpuid, {&NeverRun, nullptr}, kHashEngineInstructions};
    EXPECT_EQ(0u, DetectCpuFeaturesIn(environment));
    EXPECT_EQ(c.cpuidCalls, faulting.asked.size());
  }
}

TEST(CpuFeaturesTest, EngineBitsOnlyWithSse) {
  const HashEngineFunctions engine = {&WriteCompleteAnswer, &WriteCompleteAnswer, nullptr, nullptr};
  const CpuEnvironment environment{&HasCpuid, &FakeCpuid, {&NeverRun, nullptr}, engine};
  FakeProcessor withSse = ViaProcessor(true), withoutSse = ViaProcessor(false);
  {
    const ScopedFakeProcessor installed(withSse);
    EXPECT_EQ(kFpu | kSse | kOlderCore | kViaHash, DetectCpuFeaturesIn(environment));  // 6/0xA is an older core
  }
  const ScopedFakeProcessor installed(withoutSse);
  EXPECT_EQ(kFpu | kOlderCore, DetectCpuFeaturesIn(environment));
}

}  // namespace
