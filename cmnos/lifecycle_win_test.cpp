/*
 * Drives the library's attach, detach, init and free entry points through scripted sequences and
 * checks the process-wide g_cmnos counters and resources after each call. The fixture installs a
 * heap allocator that can be armed to fail the n-th block, so out-of-memory paths inside attach
 * and init can be hit on demand. Every test must start with no attach and no global lock, and
 * teardown detaches until the count is zero. Further tests check what attach and the first init
 * gather (system facts, ntdll entries, the mapping security descriptor, the locale) and the
 * runtime that attach hands to the digest module.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "cmnos/cmnos_win.h"
#include "cmnos/cmnos_state_win.h"
#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "cmnos/guarded_invoker_win.h"
#include "cmnos/heap_block_win.h"
#include "cmnos/page_memory_win.h"
#include "signature/digest/digest_runtime.h"

namespace {

// Fails the n-th heap block asked for after it is armed (1 = the next one).
int g_allocationsUntilFailure = 0;
// The counter reaches zero only on the armed call. With g_allocationsUntilFailure = 2, the first
// call counts down to 1 and succeeds through HeapAlloc, and the second counts down to 0 and
// returns null. Later calls see 0 and succeed, so one arming fails exactly one block. A value of 0
// or less disarms it.
void* FailingAllocator(size_t bytes) {
  if (g_allocationsUntilFailure > 0 && --g_allocationsUntilFailure == 0) return nullptr;
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

// The library's state is process-wide: every test starts and must end detached.
class LifecycleTest : public testing::Test {
 protected:
  // g_cmnos outlives each test, so a test that leaked an attach or a lock would make the next one
  // start from other counts. The failing allocator goes in before any library call, so a failure
  // that a test arms applies from its first call.
  void SetUp() override {
    ASSERT_EQ(0, g_cmnos.attachCount);
    ASSERT_EQ(nullptr, g_cmnos.globalLock);
    ReplaceHeapAllocatorForTesting(&FailingAllocator);
  }
  // The allocator is disarmed and its replacement cleared before the cleanup detaches, so those
  // detaches cannot hit an armed failure. Detach repeats because a test may leave nested attaches.
  // Afterwards no init may remain and the global lock must be gone.
  void TearDown() override {
    g_allocationsUntilFailure = 0;
    ReplaceHeapAllocatorForTesting(nullptr);
    while (g_cmnos.attachCount > 0) kpxcmnosDllMain(CMNOS_REASON_DETACH);
    EXPECT_EQ(0, g_cmnos.initCount);
    EXPECT_EQ(nullptr, g_cmnos.globalLock);
  }
};

// kOtherReason sends reason 2 to the DLL entry point, which the sequences expect to change
// nothing.
enum class Op { kAttach, kDetach, kInit, kFree, kOtherReason };

// One call, with the status it must return and the state right after it. failNthAllocation arms
// FailingAllocator for this call only.
struct Step {
  Op op;
  int failNthAllocation;  // 0: every allocation succeeds
  // 0 on success, or ERROR_NOT_ENOUGH_MEMORY where the armed allocation fails.
  CmnStatus status;
  int32_t attachCount;
  int32_t initCount;
  bool locked;       // global lock exists
  bool initialised;  // view registry and view lock exist
};

CmnStatus Perform(Op op) {
  switch (op) {
    case Op::kAttach: return kpxcmnosDllMain(CMNOS_REASON_ATTACH);
    case Op::kDetach: return kpxcmnosDllMain(CMNOS_REASON_DETACH);
    case Op::kInit: return cmnisInit();
    case Op::kFree: return cmnosFree();
    case Op::kOtherReason: return kpxcmnosDllMain(2);
  }
  // Reached only for a value outside the enumerators. ~0u then differs from every expected status,
  // so the comparison fails.
  return ~0u;
}

using O = Op;
// Sequences of calls, with the counts and state after each step.
struct Sequence {
  const char* name;
  std::vector<Step> steps;
};
// Example, "failed implicit attach and init": with no attach, init is armed to fail the 2nd block.
// The 1st block (the global lock) succeeds, so the implicit attach holds at count 1. The 2nd block
// fails, so init returns ERROR_NOT_ENOUGH_MEMORY with initCount 0. By contrast, "global lock not
// allocated" fails the 1st block and leaves the attach count at 0.
const Sequence kSequences[] = {
    {"init attaches implicitly and needs its own detach",
     {{O::kInit, 0, 0, 1, 1, true, true}, {O::kFree, 0, 0, 1, 0, true, false},
      {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"nested init and free",
     {{O::kAttach, 0, 0, 1, 0, true, false}, {O::kInit, 0, 0, 1, 1, true, true},
      {O::kInit, 0, 0, 1, 2, true, true}, {O::kFree, 0, 0, 1, 1, true, true},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"nested attach",
     {{O::kAttach, 0, 0, 1, 0, true, false}, {O::kAttach, 0, 0, 2, 0, true, false},
      {O::kInit, 0, 0, 2, 1, true, true}, {O::kDetach, 0, 0, 1, 1, true, true},
      {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"detach frees outstanding inits",
     {{O::kAttach, 0, 0, 1, 0, true, false}, {O::kInit, 0, 0, 1, 1, true, true},
      {O::kInit, 0, 0, 1, 2, true, true}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    // The attach count never goes below zero. Below zero, the attach that an
    // init makes when there is no global lock would only count back up and
    // create no lock, and the init would then enter a lock that does not
    // exist. So a stray detach is ignored and the init after it works.
    {"detach without attach is ignored, so a later init still gets its lock",
     {{O::kDetach, 0, 0, 0, 0, false, false}, {O::kDetach, 0, 0, 0, 0, false, false},
      {O::kInit, 0, 0, 1, 1, true, true}, {O::kFree, 0, 0, 1, 0, true, false},
      {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"detach after a failed attach is ignored",
     {{O::kAttach, 1, ERROR_NOT_ENOUGH_MEMORY, 0, 0, false, false}, {O::kDetach, 0, 0, 0, 0, false, false},
      {O::kAttach, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"free without init",
     {{O::kFree, 0, 0, 0, 0, false, false}, {O::kAttach, 0, 0, 1, 0, true, false},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kInit, 0, 0, 1, 1, true, true},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"other reasons do nothing",
     {{O::kOtherReason, 0, 0, 0, 0, false, false}, {O::kAttach, 0, 0, 1, 0, true, false},
      {O::kOtherReason, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"global lock not allocated",
     {{O::kAttach, 1, ERROR_NOT_ENOUGH_MEMORY, 0, 0, false, false},
      {O::kInit, 1, ERROR_NOT_ENOUGH_MEMORY, 0, 0, false, false},
      {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"view registry not allocated",
     {{O::kAttach, 0, 0, 1, 0, true, false}, {O::kInit, 1, ERROR_NOT_ENOUGH_MEMORY, 1, 0, true, false},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kInit, 0, 0, 1, 1, true, true},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"view lock not allocated",
     {{O::kAttach, 0, 0, 1, 0, true, false}, {O::kInit, 2, ERROR_NOT_ENOUGH_MEMORY, 1, 0, true, false},
      {O::kFree, 0, 0, 1, 0, true, false}, {O::kDetach, 0, 0, 0, 0, false, false}}},
    {"failed implicit attach and init",
     {{O::kInit, 2, ERROR_NOT_ENOUGH_MEMORY, 1, 0, true, false}, {O::kFree, 0, 0, 1, 0, true, false},
      {O::kDetach, 0, 0, 0, 0, false, false}}},
};

// All sequences share one test and one fixture. The loop therefore restores the detached state
// after each sequence, which gives the next sequence the start that SetUp checked.
TEST_F(LifecycleTest, CountsAndStateThroughSequences) {
  for (const auto& c : kSequences) {
    SCOPED_TRACE(c.name);
    int index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(testing::Message() << "step " << index++);
      // Arming lasts only for the call, so the state checks and the following steps run with every
      // allocation succeeding.
      g_allocationsUntilFailure = step.failNthAllocation;
      EXPECT_EQ(step.status, Perform(step.op));
      g_allocationsUntilFailure = 0;
      EXPECT_EQ(step.attachCount, g_cmnos.attachCount);
      EXPECT_EQ(step.initCount, g_cmnos.initCount);
      EXPECT_EQ(step.locked, g_cmnos.globalLock != nullptr);
      EXPECT_EQ(step.initialised, g_cmnos.viewRegistry != nullptr);
      EXPECT_EQ(step.initialised, g_cmnos.viewLock != nullptr);
      // The device is required to be null only while not initialised. While initialised, this test
      // makes no claim about it.
      if (!step.initialised) {
        EXPECT_EQ(nullptr, g_cmnos.protectionDevice);
      }
    }
    // Whatever a sequence did, the library must be usable again afterwards.
    while (g_cmnos.attachCount > 0) kpxcmnosDllMain(CMNOS_REASON_DETACH);
    ASSERT_EQ(0, g_cmnos.initCount);
  }
}

// Attach alone fills facts and cpuFeatures. The exact page size and granularity, and a version
// class of at least 13 (NT 6.0 or later by OsVersionClass), tie this test to such a machine.
TEST_F(LifecycleTest, FirstInitGathersFactsAndEntries) {
  ASSERT_EQ(0u, kpxcmnosDllMain(CMNOS_REASON_ATTACH));
  EXPECT_EQ(4096u, g_cmnos.facts.pageSize);
  EXPECT_EQ(65536u, g_cmnos.facts.allocationGranularity);
  EXPECT_GE(g_cmnos.facts.osVersionClass, 13u);
  EXPECT_TRUE(g_cmnos.facts.executableMappings);
  EXPECT_EQ(DetectCpuFeatures(), g_cmnos.cpuFeatures);

  // The locale is set to "C" before init, so the later check shows that init itself switched it
  // away from "C".
  setlocale(LC_ALL, "C");
  // The self-protection driver is not installed here: its device stays null.
  ASSERT_EQ(0u, cmnisInit());
  EXPECT_EQ(nullptr, g_cmnos.protectionDevice);
  EXPECT_NE(nullptr, g_cmnos.ntdll);
  EXPECT_NE(nullptr, g_cmnos.entries.NtReadFile);
  EXPECT_NE(nullptr, g_cmnos.entries.RtlNtStatusToDosError);
  EXPECT_NE(nullptr, g_cmnos.entries.NtQuerySystemInformation);
  EXPECT_NE(nullptr, g_cmnos.entries.RtlGetVersion);
  EXPECT_NE(nullptr, g_cmnos.entries.GetLogicalProcessorInformation);
  // Compared against the system's own answer. The redirection entry is resolved only under WOW64,
  // so its presence must match the flag too.
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(wow64 != FALSE, g_cmnos.isWow64);
  EXPECT_EQ(wow64 != FALSE, g_cmnos.entries.Wow64EnableWow64FsRedirection != nullptr);

  const OsFacts& facts = g_cmnos.facts;
  EXPECT_GE(facts.processorCount, 1u);
  EXPECT_GE(facts.logicalProcessorCount, facts.processorCount);
  EXPECT_GE(facts.usableProcessorCount, 1u);
  EXPECT_NE(0u, facts.maxApplicationAddress);

  // 12 is sizeof(SECURITY_ATTRIBUTES) in a 32-bit build.
  EXPECT_EQ(12u, g_cmnos.mappingSecurity.nLength);
  EXPECT_FALSE(g_cmnos.mappingSecurity.bInheritHandle);
  EXPECT_EQ(&g_cmnos.mappingDescriptor, g_cmnos.mappingSecurity.lpSecurityDescriptor);
  // present and defaulted start at the opposite of the expected values and dacl at a non-null
  // sentinel, so each check sees what the call wrote. The expectation is a DACL marked present
  // with a null pointer.
  BOOL present = FALSE, defaulted = TRUE;
  PACL dacl = reinterpret_cast<PACL>(1);
  ASSERT_TRUE(GetSecurityDescriptorDacl(&g_cmnos.mappingDescriptor, &present, &dacl, &defaulted));
  EXPECT_TRUE(present);
  EXPECT_EQ(nullptr, dacl);

  // The runtime's locale is the user default, not "C".
  EXPECT_STRNE("C", setlocale(LC_ALL, nullptr));

  // Free and detach, then put back "C", because init left the process locale changed.
  EXPECT_EQ(0u, cmnosFree());
  EXPECT_EQ(0u, kpxcmnosDllMain(CMNOS_REASON_DETACH));
  setlocale(LC_ALL, "C");
}

// Attach alone must fill the digest runtime. The memory entries are the C runtime's malloc, free
// and realloc and the page functions from page_memory_win.
TEST_F(LifecycleTest, AttachHandsTheDigestModuleItsRuntime) {
  ASSERT_EQ(0u, kpxcmnosDllMain(CMNOS_REASON_ATTACH));
  const DigestRuntime& runtime = GetDigestRuntime();
  EXPECT_EQ(g_cmnos.cpuFeatures, runtime.cpuFeatures);
  EXPECT_EQ(g_cmnos.facts.pageSize, runtime.pageSize);
  EXPECT_EQ(&std::malloc, runtime.alloc);
  EXPECT_EQ(&std::free, runtime.free);
  EXPECT_EQ(&std::realloc, runtime.resize);
  EXPECT_EQ(&AllocatePages, runtime.pageAlloc);
  EXPECT_EQ(&ReleasePages, runtime.pageFree);
  EXPECT_EQ(&InvokeGuarded, runtime.invokeGuarded);
  // Where the processor has them, the SHA extensions pass their self-test too.
  EXPECT_EQ(DetectShaExtensions(g_cmnos.cpuFeatures), runtime.shaExtensions);

  // Zero and null arguments leave the stored values alone.
  const DigestRuntime before = runtime;
  // runtime is a reference to the stored values, so it shows each SetDigestRuntime change without
  // another lookup.
  EXPECT_EQ(0u, SetDigestRuntime(0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // Member by member: the struct's padding is not part of its value.
  const auto members = [](const DigestRuntime& r) {
    return std::make_tuple(r.cpuFeatures, r.pageSize, r.alloc, r.free, r.resize, r.pageAlloc, r.pageFree,
                           r.invokeGuarded, r.shaExtensions);
  };
  EXPECT_TRUE(members(before) == members(runtime));
  // A nonzero page size replaces only that member: 8192 appears while cpuFeatures and alloc keep
  // their earlier values.
  EXPECT_EQ(0u, SetDigestRuntime(0, 8192, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(8192u, runtime.pageSize);
  EXPECT_EQ(before.cpuFeatures, runtime.cpuFeatures);
  EXPECT_EQ(before.alloc, runtime.alloc);
  // Restores attach's page size so that detach and later tests see the original value.
  SetDigestRuntime(0, before.pageSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(0u, kpxcmnosDllMain(CMNOS_REASON_DETACH));
}

}  // namespace
