#include "cmnos/seh_guard.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

void* ExceptionChainHead() {
  void* head;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}

uint32_t ReadNull(void*) { return *static_cast<volatile uint32_t*>(nullptr); }
uint32_t IllegalInstruction(void*) {
  asm volatile("ud2");
  return 1;
}
uint32_t Raise(void* code) {
  RaiseException(*static_cast<DWORD*>(code), 0, 0, nullptr);
  return 2;
}
uint32_t ReturnSeven(void*) { return 7; }
DWORD WINAPI FaultOnThread(void*) { return RunGuarded(ReadNull, nullptr).exceptionCode; }

struct FaultCase {
  const char* name;
  GuardedRoutine routine;
  DWORD argument;
  uint32_t expectedCode;
};

TEST(SehGuard, TurnsEachKindOfFaultIntoItsCode) {
  static const FaultCase kCases[] = {
      {"access violation", ReadNull, 0, EXCEPTION_ACCESS_VIOLATION},
      {"illegal instruction", IllegalInstruction, 0, EXCEPTION_ILLEGAL_INSTRUCTION},
      {"raised in-page error", Raise, EXCEPTION_IN_PAGE_ERROR, EXCEPTION_IN_PAGE_ERROR},
      {"raised custom code", Raise, 0xE0001234, 0xE0001234},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DWORD argument = c.argument;
    void* before = ExceptionChainHead();
    GuardOutcome outcome = RunGuarded(c.routine, &argument);
    EXPECT_TRUE(outcome.faulted);
    EXPECT_EQ(c.expectedCode, outcome.exceptionCode);
    EXPECT_EQ(before, ExceptionChainHead());
  }
}

TEST(SehGuard, PassesResultThroughWhenNothingFaults) {
  GuardOutcome outcome = RunGuarded(ReturnSeven, nullptr);
  EXPECT_FALSE(outcome.faulted);
  EXPECT_EQ(7u, outcome.result);
}

TEST(SehGuard, SurvivesThousandsOfFaultsWithoutGrowingTheChainOrStack) {
  void* before = ExceptionChainHead();
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(RunGuarded(ReadNull, nullptr).faulted) << i;
    ASSERT_EQ(before, ExceptionChainHead()) << i;
  }
}

TEST(SehGuard, NestedGuardCatchesInnerFaultAndOuterGoesOn) {
  uint32_t innerCode = 0;
  int afterInner = 0;
  bool completed = CallGuarded([&] {
    EXPECT_FALSE(CallGuarded([] { ReadNull(nullptr); }, &innerCode));
    afterInner = 1;
  });
  EXPECT_TRUE(completed);
  EXPECT_EQ(1, afterInner);
  EXPECT_EQ(static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION), innerCode);
}

TEST(SehGuard, WorksOnOtherThreads) {
  HANDLE thread = CreateThread(nullptr, 0, FaultOnThread, nullptr, 0, nullptr);
  ASSERT_NE(nullptr, thread);
  WaitForSingleObject(thread, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION), code);
}

}  // namespace
