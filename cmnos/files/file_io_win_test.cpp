#include "cmnos/files/file_io_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "tests/support/file_io_fixture_win.h"

namespace {

using namespace file_io_fixture;

TEST_F(FileIoTest, OpenRejectsBadArgumentsAndUnsupportedFlags) {
  FileHandleRecord* record = reinterpret_cast<FileHandleRecord*>(1);
  EXPECT_EQ(FileOpen(L"", 0x1, &record), 87u);
  EXPECT_EQ(FileOpen(nullptr, 0x1, &record), 87u);
  EXPECT_EQ(FileOpen(path_.c_str(), 0, &record), 87u);
  EXPECT_EQ(FileOpen(path_.c_str(), 0x1, nullptr), 87u);
  EXPECT_EQ(FileOpen(path_.c_str(), 0x200001, &record), 120u);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(FileOpen(path_.c_str(), 0x400001, &record), 120u);
  EXPECT_EQ(FileClose(nullptr), 87u);
}

// Wine, run as root here, never refuses an attribute write that a read would
// be allowed, so CreateFileW is stood in for: it refuses every access with
// FILE_WRITE_ATTRIBUTES and records the access of each call.
RefusingCallLog g_createFile;

HANDLE WINAPI RefuseAttributeWrites(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
  if (g_createFile.Refuses(access)) return INVALID_HANDLE_VALUE;
  return g_createFile.Original<decltype(&CreateFileW)>()(path, access, share, security, disposition, flags, model);
}

TEST_F(FileIoTest, AccessDeniedIsRetriedWithTheFallbackAccessOnly) {
  static constexpr struct {
    const char* name;
    FileOpenFlags flags;
    DWORD refusal;
    CmnStatus status;
    std::initializer_list<DWORD> access;
  } kCases[] = {
      {"attributes if allowed: retried without them", 0x35, ERROR_ACCESS_DENIED, 0,
       {GENERIC_READ | FILE_WRITE_ATTRIBUTES, GENERIC_READ}},
      {"attributes asked for outright: no fallback", 0x831, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED,
       {GENERIC_READ | FILE_WRITE_ATTRIBUTES}},
      {"another refusal is not retried", 0x35, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
       {GENERIC_READ | FILE_WRITE_ATTRIBUTES}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_createFile = RefusingCallLog();
    g_createFile.refusedBits = FILE_WRITE_ATTRIBUTES;
    g_createFile.refusal = c.refusal;
    CmnStatus status;
    OpenRecord file;
    {
      ScopedImportReplacement replacement("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&RefuseAttributeWrites));
      ASSERT_TRUE(replacement.active());
      g_createFile.original = replacement.original();
      file = Open(path_, c.flags, &status);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_createFile.values, std::vector<unsigned long>(c.access));
    if (c.status != 0 || status != 0) continue;
    uint8_t buffer[16];
    uint32_t got = 0;
    ASSERT_EQ(FileRead(file.get(), buffer, sizeof buffer, &got), 0u);
    EXPECT_EQ(0, memcmp(buffer, bytes_.data(), sizeof buffer));
  }
}

TEST_F(FileIoTest, DispositionFollowsTheFlags) {
  CmnStatus status;
  const std::wstring fresh = scratch_.File(L"fresh.bin");
  EXPECT_EQ(Open(fresh, 0x1, &status), nullptr);
  EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Open(scratch_.File(L"missing\\x.bin"), 0x1, &status), nullptr);
  EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_PATH_NOT_FOUND));

  // Open-always creates a missing file.
  EXPECT_NE(Open(fresh, 0x83, &status), nullptr);
  EXPECT_EQ(status, 0u);
  EXPECT_NE(GetFileAttributesW(fresh.c_str()), INVALID_FILE_ATTRIBUTES);
  // Create-new refuses an existing file; create-always truncates it.
  EXPECT_EQ(Open(path_, 0x2000000A, &status), nullptr);
  EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_FILE_EXISTS));
  OpenRecord truncated = Open(path_, 0xB, &status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(FileGetSize(truncated.get()), 0u);
}

TEST_F(FileIoTest, SharingFollowsTheFlags) {
  CmnStatus status;
  {
    OpenRecord exclusive = Open(path_, 0x1, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(Open(path_, 0x31, &status), nullptr);
    EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_SHARING_VIOLATION));
  }
  OpenRecord sharing = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // A reader that shares read and write admits a writer; one that shares
  // only reading does not.
  EXPECT_NE(Open(path_, 0x32, &status), nullptr);
  OpenRecord readOnlySharing = Open(path_, 0x11, &status);
  ASSERT_EQ(status, 0u) << "readers sharing read";
  EXPECT_EQ(Open(path_, 0x32, &status), nullptr);
  EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_SHARING_VIOLATION));
}

TEST_F(FileIoTest, AppendFlagsMoveThePointerToTheEndUnlessKept) {
  static constexpr struct {
    FileOpenFlags flags;
    uint64_t expected;
  } kCases[] = {
      {0x1, 0}, {0x40000001, 100000}, {0x40020001, 0}, {0x81, 100000}, {0x20081, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    CmnStatus status;
    OpenRecord file = Open(path_, c.flags, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(FileTell(file.get()), c.expected);
  }
}

}  // namespace
