#include "cmnos/guarded_invoker_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "cmnos/status_win.h"

namespace {

uint32_t ReturnUser(void* user) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user)); }

uint32_t ReadNull(void*) { return *static_cast<volatile uint32_t*>(nullptr); }

uint32_t RaiseCode(void* user) {
  RaiseException(static_cast<DWORD>(reinterpret_cast<uintptr_t>(user)), 0, 0, nullptr);
  return 0;
}

TEST(GuardedInvokerTest, Statuses) {
  static const GuardedCallback kReturns = {&ReturnUser, reinterpret_cast<void*>(0x1234)};
  static const GuardedCallback kReturnsZero = {&ReturnUser, nullptr};
  static const GuardedCallback kReturnsFaultCode = {&ReturnUser, reinterpret_cast<void*>(42003)};
  static const GuardedCallback kAccessViolation = {&ReadNull, nullptr};
  static const GuardedCallback kRaised = {&RaiseCode, reinterpret_cast<void*>(0xE0434F4D)};
  static const GuardedCallback kNoCallback = {nullptr, reinterpret_cast<void*>(1)};
  static const struct {
    const char* name;
    const GuardedCallback* call;
    uint32_t status;
  } kCases[] = {
      {"result passes through", &kReturns, 0x1234},
      {"zero result", &kReturnsZero, 0},
      {"callback's own 42003", &kReturnsFaultCode, 42003},
      {"access violation", &kAccessViolation, CMNOS_ERR_CALLBACK_FAULT},
      {"raised exception", &kRaised, CMNOS_ERR_CALLBACK_FAULT},
      {"null callback", &kNoCallback, ERROR_BAD_ARGUMENTS},
      {"null record", nullptr, ERROR_BAD_ARGUMENTS},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.status, InvokeGuarded(c.call));
    }
  }
}

}  // namespace
