#include <gtest/gtest.h>
#include <windows.h>

#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

// Holds the loader lock on a thread of its own until released.
class LoaderLockHolder {
 public:
  LoaderLockHolder() {
    held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &LoaderLockHolder::hold, this, 0, nullptr);
    WaitForSingleObject(held_, INFINITE);
  }
  ~LoaderLockHolder() {
    SetEvent(release_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(release_);
    CloseHandle(held_);
  }

 private:
  static DWORD WINAPI hold(void* context) {
    auto* self = static_cast<LoaderLockHolder*>(context);
    const CrashGuardState& guard = crashGuard();
    ULONG disposition = 0;
    ULONG_PTR cookie = 0;
    guard.ldrLockLoaderLock(0, &disposition, &cookie);
    SetEvent(self->held_);
    WaitForSingleObject(self->release_, INFINITE);
    guard.ldrUnlockLoaderLock(0, cookie);
    return 0;
  }

  HANDLE held_;
  HANDLE release_;
  HANDLE thread_;
};

}  // namespace

TEST(LoaderLockTest, ProbeSeesAnotherThreadHoldingTheLock) {
  ASSERT_TRUE(resolveLoaderLock());
  bool busy = true;
  EXPECT_EQ(probeLoaderLock(&busy), 0u);
  EXPECT_FALSE(busy);
  {
    LoaderLockHolder holder;
    EXPECT_EQ(probeLoaderLock(&busy), 0u);
    EXPECT_TRUE(busy);
    // No dump is tried while the lock is held elsewhere.
    CrashGuardState& guard = crashGuard();
    guard.dbgHelp = GetModuleHandleW(nullptr);
    guard.miniDumpWriteDump = nullptr;
    EXPECT_EQ(writeMinidump(nullptr).status, 82u);
    guard.dbgHelp = nullptr;
  }
  // The probe gave back what it took: the lock is free again.
  EXPECT_EQ(probeLoaderLock(&busy), 0u);
  EXPECT_FALSE(busy);
}

TEST(LoaderLockTest, ProbeRefusesWhenUnusableOrWithoutFlag) {
  ASSERT_TRUE(resolveLoaderLock());
  EXPECT_EQ(probeLoaderLock(nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
  crashGuard().loaderLockUsable = false;
  bool busy = false;
  EXPECT_EQ(probeLoaderLock(&busy), static_cast<uint32_t>(ERROR_NOT_SUPPORTED));
  EXPECT_TRUE(resolveLoaderLock());
}
