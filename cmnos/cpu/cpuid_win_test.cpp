#include "cmnos/cpu/cpuid.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/fake_cpuid_win.h"

namespace {

constexpr CpuidRegs kLeaf1 = {0x000306C3, 0x00100800, 0x7FFAFBFF, 0xBFEBFBFF};
constexpr CpuidRegs kLeaf7 = {0, 0x000027AB, 0, 0};
constexpr CpuidRegs kExtended1 = {0, 0, 0x00000121, 0x2C100800};

TEST(CpuidTest, ReadsOnlyTheLeavesTheProcessorReports) {
  static constexpr struct {
    const char* name;
    uint32_t highestBasic, highestExtended;
    bool leaf1, leaf7, extended1;
  } kCases[] = {
      {"all leaves", 0xD, 0x80000008, true, true, true},
      {"basic leaves up to 7", 7, 0x80000001, true, true, true},
      {"basic leaves up to 6", 6, 0x80000008, true, false, true},
      {"only leaf 0", 0, 0x80000008, false, false, true},
      {"no extended leaves", 0xD, 0x80000000, true, true, false},
      {"extended range absent", 0xD, 0x0000000D, true, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcessor processor;
    processor.leaves[0] = {c.highestBasic, 0x756E6547, 0x6C65746E, 0x49656E69};
    processor.leaves[1] = kLeaf1;
    processor.leaves[7] = kLeaf7;
    processor.leaves[0xD] = {0x7, 0x340, 0x340, 0};
    processor.leaves[0x80000000] = {c.highestExtended, 0, 0, 0};
    processor.leaves[0x80000001] = kExtended1;
    const ScopedFakeProcessor installed(processor);

    const CpuidLeaves leaves = ReadCpuidLeaves(&FakeCpuid);
    EXPECT_EQ(c.highestBasic, leaves.leaf0.eax);
    EXPECT_EQ(0x6C65746Eu, leaves.leaf0.ecx);
    EXPECT_EQ(c.leaf1 ? kLeaf1.ecx : 0, leaves.leaf1.ecx);
    EXPECT_EQ(c.leaf7 ? kLeaf7.ebx : 0, leaves.leaf7.ebx);
    EXPECT_EQ(c.extended1 ? kExtended1.ecx : 0, leaves.extended1.ecx);
    for (uint32_t leaf : processor.asked) {
      if (leaf == 7) {
        EXPECT_TRUE(c.leaf7);
      }
      if (leaf == 0x80000001) {
        EXPECT_TRUE(c.extended1);
      }
    }
  }
}

TEST(CpuidTest, FaultDiscardsTheLeavesAlreadyRead) {
  for (uint32_t faultingLeaf : {0u, 1u, 7u}) {
    SCOPED_TRACE(faultingLeaf);
    FakeProcessor processor;
    processor.leaves[0] = {0xD, 0x756E6547, 0x6C65746E, 0x49656E69};
    processor.leaves[1] = kLeaf1;
    processor.leaves[7] = kLeaf7;
    processor.leaves[0x80000000] = {0x80000008, 0, 0, 0};
    processor.leaves[0x80000001] = kExtended1;
    processor.faultingLeaf = faultingLeaf;
    const CpuidLeaves leaves = [&] {
      const ScopedFakeProcessor installed(processor);
      return ReadCpuidLeaves(&FakeCpuid);
    }();
    EXPECT_EQ(faultingLeaf, processor.asked.back());
    const CpuidLeaves zero{};
    EXPECT_EQ(0, memcmp(&zero, &leaves, sizeof(leaves)));
  }
}

}  // namespace
