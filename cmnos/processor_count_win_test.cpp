#include "cmnos/processor_count_win.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ProcessorCountTest, CountSetBits) {
  static constexpr struct {
    uint64_t mask;
    uint32_t bits;
  } kCases[] = {{0, 0}, {1, 1}, {0x80000000, 1}, {0xFF, 8}, {0xFFFFFFFF, 32}, {0xFFFFFFFFFFFFFFFF, 64},
                {0x8000000000000001, 2}, {0x5555, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(c.bits, CountSetBits(c.mask));
  }
}

SYSTEM_LOGICAL_PROCESSOR_INFORMATION Record(LOGICAL_PROCESSOR_RELATIONSHIP relationship, ULONG_PTR mask) {
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION record{};
  record.Relationship = relationship;
  record.ProcessorMask = mask;
  return record;
}

TEST(ProcessorCountTest, CoresAndLogicalProcessorsFromRecords) {
  static const struct {
    const char* name;
    std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> records;
    uint32_t processorsBefore;
    uint32_t processors, logical;
  } kCases[] = {
      {"no records", {}, 4, 4, 4},
      {"two hyper-threaded cores", {Record(RelationProcessorCore, 0x3), Record(RelationProcessorCore, 0xC)}, 4, 2,
       4},
      {"other relationships ignored",
       {Record(RelationCache, 0xF), Record(RelationProcessorCore, 0x1), Record(RelationNumaNode, 0xF),
        Record(RelationProcessorPackage, 0xF), Record(RelationProcessorCore, 0x2)},
       2, 2, 2},
      {"fewer logical than reported", {Record(RelationProcessorCore, 0x1)}, 8, 1, 8},
      {"cores without mask bits", {Record(RelationProcessorCore, 0), Record(RelationProcessorCore, 0)}, 1, 2, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    OsFacts facts;
    facts.processorCount = c.processorsBefore;
    ApplyCoreSummary(SummariseCores(c.records.data(), c.records.size()), &facts);
    EXPECT_EQ(c.processors, facts.processorCount);
    EXPECT_EQ(c.logical, facts.logicalProcessorCount);
  }
}

// GetLogicalProcessorInformation stand-ins: a machine with `g_cores` two-thread
// cores, and one whose entry always fails.
DWORD g_cores = 0;
std::vector<DWORD> g_offeredBytes;
BOOL WINAPI FakeInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION buffer, PDWORD bytes) {
  g_offeredBytes.push_back(*bytes);
  const DWORD needed = g_cores * 2 * sizeof(*buffer);  // a core and a cache record each
  if (*bytes < needed) {
    *bytes = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  for (DWORD i = 0; i < g_cores; ++i) {
    buffer[2 * i] = Record(RelationProcessorCore, ULONG_PTR{3} << (2 * i));
    buffer[2 * i + 1] = Record(RelationCache, 0xFFFFFFFF);
  }
  *bytes = needed;
  return TRUE;
}
BOOL WINAPI FailingInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST(ProcessorCountTest, CountingStep) {
  static const struct {
    const char* name;
    GetLogicalProcessorInformationFn entry;
    DWORD cores;
    uint32_t processors, logical;
    std::vector<DWORD> offered;
  } kCases[] = {
      {"entry absent", nullptr, 0, 3, 0, {}},
      {"fits the first buffer", &FakeInformation, 4, 4, 8, {192}},
      {"needs a larger buffer", &FakeInformation, 12, 12, 24, {192, 576}},
      {"entry fails", &FailingInformation, 0, 3, 0, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_cores = c.cores;
    g_offeredBytes.clear();
    OsFacts facts;
    facts.processorCount = 3;
    facts.logicalProcessorCount = 99;
    CountProcessors(c.entry, &facts);
    EXPECT_EQ(c.processors, facts.processorCount);
    EXPECT_EQ(c.logical, facts.logicalProcessorCount);
    if (c.entry == &FakeInformation) {
      EXPECT_EQ(c.offered, g_offeredBytes);
    }
  }
}

TEST(ProcessorCountTest, UsableProcessorsFromTheAffinityMask) {
  DWORD_PTR processMask = 0, systemMask = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
  OsFacts facts;
  facts.logicalProcessorCount = 77;
  CountUsableProcessors(&facts);
  EXPECT_EQ(CountSetBits(processMask), facts.usableProcessorCount);
  EXPECT_GE(facts.usableProcessorCount, 1u);
}

}  // namespace
