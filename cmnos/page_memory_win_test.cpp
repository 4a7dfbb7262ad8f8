/*
 * Checks that the page wrappers reject bad arguments before calling the system, pass system
 * failures through as the last error, and drive a region through reserve, commit, decommit and
 * release.
 */
#include "cmnos/page_memory_win.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(PageMemoryTest, InvalidArgumentsAndSystemFailures) {
  void* base = nullptr;
  static const struct {
    const char* name;
    void** base;
    size_t size;
    uint32_t type;
    // Cases refused before the system call must leave the cleared last error at 0. Cases the
    // system rejects must return the last error it set.
    bool checkedHere;  // refused before VirtualAlloc is called
  } kCases[] = {
      {"null address pointer", nullptr, 4096, MEM_RESERVE | MEM_COMMIT, true},
      {"zero size", &base, 0, MEM_RESERVE | MEM_COMMIT, true},
      {"no allocation type", &base, 4096, 0, false},
      {"larger than the address space", &base, 0xFFF00000u, MEM_RESERVE, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    const uint32_t status = AllocatePages(c.base, c.size, c.type, PAGE_READWRITE);
    if (c.checkedHere) {
      EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), status);
      EXPECT_EQ(0u, GetLastError());
    } else {
      EXPECT_NE(0u, status);
      EXPECT_EQ(GetLastError(), status);
    }
    // Every case shares one base variable, so a failing case that wrote to it would show up here.
    EXPECT_EQ(nullptr, base);
  }
  EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), ReleasePages(nullptr, 4096, MEM_RELEASE));
}

// Only the first of the two reserved pages is committed, so the second must still report
// MEM_RESERVE.
TEST(PageMemoryTest, ReserveCommitDecommitRelease) {
  void* base = nullptr;
  ASSERT_EQ(0u, AllocatePages(&base, 8192, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(nullptr, base);
  void* committed = base;
  ASSERT_EQ(0u, AllocatePages(&committed, 4096, MEM_COMMIT, PAGE_READWRITE));
  EXPECT_EQ(base, committed);
  // Writing to the committed page's last byte shows that the commit made it usable.
  static_cast<volatile char*>(committed)[4095] = 1;

  MEMORY_BASIC_INFORMATION info;
  ASSERT_NE(0u, VirtualQuery(static_cast<char*>(base) + 4096, &info, sizeof(info)));
  EXPECT_EQ(static_cast<DWORD>(MEM_RESERVE), info.State);

  EXPECT_EQ(0u, ReleasePages(base, 4096, MEM_DECOMMIT));
  ASSERT_NE(0u, VirtualQuery(base, &info, sizeof(info)));
  EXPECT_EQ(static_cast<DWORD>(MEM_RESERVE), info.State);
  // The size is ignored for a release (VirtualFree would refuse a nonzero one).
  EXPECT_EQ(0u, ReleasePages(base, 8192, MEM_RELEASE));
  ASSERT_NE(0u, VirtualQuery(base, &info, sizeof(info)));
  EXPECT_EQ(static_cast<DWORD>(MEM_FREE), info.State);
  // A second release of a region that is already free fails, and the status is the last error.
  const uint32_t again = ReleasePages(base, 0, MEM_RELEASE);
  EXPECT_NE(0u, again);
  EXPECT_EQ(GetLastError(), again);
}

}  // namespace
