// CGenericFile's statuses and edge cases.
#include <gtest/gtest.h>

#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "tests/support/file_fixtures_win.h"
#include "cmnos/files/generic_file_win.h"
#include "tests/support/generic_file_fixture_win.h"

namespace {

class GenericFileStatus : public GenericFileOnDisk {};

TEST_F(GenericFileStatus, EmptyFile) {
  CGenericFile file;
  OpenFileOf(0, file);
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_FALSE(file.MapWindow(0));
  EXPECT_EQ(file.LastError(), 110u);
  EXPECT_EQ(file.GetView(1), nullptr);
  EXPECT_EQ(file.LastError(), 132u);
  uint8_t buffer[10];
  uint32_t count = sizeof buffer;
  EXPECT_TRUE(file.Read(buffer, &count));
  EXPECT_EQ(count, 0u);
}

TEST_F(GenericFileStatus, OneByteFile) {
  CGenericFile file;
  OpenFileOf(1, file);
  ASSERT_TRUE(file.MapWindow(0));
  EXPECT_EQ(file.WindowStart(), 0u);
  EXPECT_EQ(file.WindowLength(), 1u);
  uint8_t buffer[10] = {};
  uint32_t count = sizeof buffer;
  EXPECT_TRUE(file.Read(buffer, &count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(buffer[0], bytes_[0]);
  ASSERT_TRUE(file.Seek(0));
  EXPECT_FALSE(file.ReadExact(buffer, sizeof buffer));
  EXPECT_EQ(file.LastError(), 30u);
}

TEST_F(GenericFileStatus, ReadsAtAndBeyondTheEndWhileMapped) {
  CGenericFile file;
  OpenFileOf(3 * kG + 5, file);
  ASSERT_TRUE(file.MapWindow(0));
  const uint64_t size = file.Size();
  uint8_t buffer[16];
  uint32_t count = sizeof buffer;
  ASSERT_TRUE(file.Seek(size));
  EXPECT_TRUE(file.Read(buffer, &count));
  EXPECT_EQ(count, 0u);
  ASSERT_TRUE(file.Seek(size + 1));
  count = sizeof buffer;
  EXPECT_FALSE(file.Read(buffer, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(file.LastError(), 38u);
}

TEST_F(GenericFileStatus, SeekStatuses) {
  CGenericFile file;
  OpenFileOf(2 * kG + 5, file);
  ASSERT_TRUE(file.MapWindow(0));
  const uint64_t start = file.WindowStart();
  const uint32_t length = file.WindowLength();
  EXPECT_FALSE(file.SeekChecked(file.Size()));
  EXPECT_EQ(file.LastError(), 132u);
  EXPECT_FALSE(file.SeekChecked(~uint64_t{0}));
  EXPECT_EQ(file.LastError(), 131u);
  EXPECT_FALSE(file.Seek(uint64_t{1} << 63));
  EXPECT_EQ(file.LastError(), 131u);
  // Seek to the size succeeds while mapped and leaves the window alone.
  EXPECT_TRUE(file.Seek(file.Size()));
  EXPECT_EQ(file.Position(), file.Size());
  EXPECT_EQ(file.WindowStart(), start);
  EXPECT_EQ(file.WindowLength(), length);
}

TEST_F(GenericFileStatus, ReadAtNearTheTopOfTheOffsetRangeDoesNotWrapIntoTheWindow) {
  CGenericFile file;
  OpenFileOf(kG, file);
  ASSERT_TRUE(file.MapWindow(0));
  uint8_t buffer[0x20];
  // p + count wraps to 0x10, which lies inside the window [0, G).
  EXPECT_FALSE(file.ReadAt(~uint64_t{0} - 0xF, buffer, sizeof buffer));
  EXPECT_EQ(file.LastError(), 131u);
  EXPECT_FALSE(file.ReadAt(kG - 0x10, buffer, sizeof buffer));
  EXPECT_EQ(file.LastError(), 30u);
}

TEST_F(GenericFileStatus, MapWindowCountsAndTheLastReleaseUnmaps) {
  CGenericFile file;
  OpenFileOf(5 * kG, file);
  ASSERT_TRUE(file.MapWindow(0));
  const uint8_t* base = file.WindowBase();
  ASSERT_TRUE(file.MapWindow(CGenericFile::kCurrentPosition));
  EXPECT_EQ(file.MapCount(), 2);
  EXPECT_EQ(file.WindowBase(), base);
  EXPECT_TRUE(file.ReleaseWindow());
  EXPECT_EQ(file.WindowBase(), base);
  EXPECT_EQ(g_cmnos.viewRegistry->count(reinterpret_cast<uintptr_t>(base)), 1u);
  EXPECT_TRUE(file.ReleaseWindow());
  EXPECT_EQ(file.WindowBase(), nullptr);
  EXPECT_EQ(g_cmnos.viewRegistry->count(reinterpret_cast<uintptr_t>(base)), 0u);
  EXPECT_TRUE(file.ReleaseWindow());
  EXPECT_EQ(file.MapCount(), 0);
}

TEST_F(GenericFileStatus, GetViewStatusesInTheirOrder) {
  CGenericFile file;
  OpenFileOf(kG, file);
  EXPECT_EQ(file.GetView(0), nullptr);
  EXPECT_EQ(file.LastError(), 160u);
  EXPECT_EQ(file.GetView(kG + 1), nullptr);
  EXPECT_EQ(file.LastError(), 38u);
  EXPECT_EQ(file.GetView(1), nullptr);
  EXPECT_EQ(file.LastError(), 160u);
  EXPECT_EQ(file.ResizeWindow(uint64_t{1} << 32), 42057u);
}

TEST_F(GenericFileStatus, GetViewBeyondTheLimitEnlargesIt) {
  CGenericFile file;
  OpenFileOf(CGenericFile::kDefaultWindowLimit + kG + 17, file);
  ASSERT_TRUE(file.MapWindow(file.Size() - 1));
  const uint32_t count = CGenericFile::kDefaultWindowLimit + 1;
  const uint8_t* view = file.GetView(count);
  ASSERT_NE(view, nullptr) << file.LastError();
  EXPECT_EQ(file.WindowLimit(), CGenericFile::kDefaultWindowLimit + kG);
  EXPECT_EQ(0, memcmp(view, bytes_.data(), count));
  EXPECT_EQ(file.MapCount(), 1);
}

TEST_F(GenericFileStatus, DevicePathIsRefusedBeforeAnyHandleIsOpened) {
  static int queries;
  queries = 0;
  CGenericFile file;
  GenericFileSystemCalls calls = SystemCalls();
  calls.queryAttributes = [](const wchar_t*, DWORD* attributes, FsRedirection) -> CmnStatus {
    ++queries;
    *attributes = FILE_ATTRIBUTE_DEVICE;
    return 0;
  };
  file.SetSystemCallsForTesting(calls);
  // An open that was tried would meet a sharing violation.
  bytes_ = PatternBytes(10);
  path_ = scratch_.File(L"device.bin");
  WriteWholeFile(path_, bytes_);
  HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  file.SetFileName(path_.c_str());
  EXPECT_EQ(file.Open(), 42006u);
  EXPECT_EQ(file.LastError(), 42006u);
  EXPECT_EQ(queries, 1);
  EXPECT_FALSE(file.IsOpened());
  CloseHandle(exclusive);
}

TEST_F(GenericFileStatus, MissingFileFailsWithTheAttributeQuerysStatus) {
  static CmnStatus queried;
  CGenericFile file;
  GenericFileSystemCalls calls = SystemCalls();
  calls.queryAttributes = [](const wchar_t* path, DWORD* attributes, FsRedirection redirection) -> CmnStatus {
    return queried = GetAttributes(path, attributes, redirection);
  };
  file.SetSystemCallsForTesting(calls);
  static constexpr struct {
    const wchar_t* name;
    CmnStatus expected;
  } kCases[] = {{L"none.bin", ERROR_FILE_NOT_FOUND}, {L"none\\x.bin", ERROR_PATH_NOT_FOUND}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.name);
    queried = 0;
    file.SetFileName(scratch_.File(c.name).c_str());
    EXPECT_EQ(file.Open(), c.expected);
    EXPECT_EQ(queried, c.expected);
    EXPECT_FALSE(file.IsOpened());
  }
}

TEST_F(GenericFileStatus, OpenTakesTheLongPathFormOfAbsoluteNames) {
  CGenericFile file;
  bytes_ = PatternBytes(100);
  WriteWholeFile(scratch_.File(L"x.bin"), bytes_);
  // Forward slashes, doubled separators and dot components resolve textually.
  std::wstring name = scratch_.path() + L"//sub/../.\\x.bin";
  for (wchar_t& c : name)
    if (c == L'\\') c = L'/';
  file.SetFileName(name.c_str());
  ASSERT_EQ(file.Open(), 0u);
  EXPECT_EQ(file.Size(), 100u);
}

// Renaming or reopening a mapped object releases what it held first.
TEST_F(GenericFileStatus, RenamingOrReopeningAMappedObjectReleasesItsWindow) {
  CGenericFile file;
  OpenFileOf(2 * kG, file);
  ASSERT_TRUE(file.MapWindow(0));
  const uint8_t* base = file.WindowBase();
  ASSERT_EQ(file.Open(), 0u);
  EXPECT_EQ(file.MapCount(), 0);
  EXPECT_EQ(g_cmnos.viewRegistry->count(reinterpret_cast<uintptr_t>(base)), 0u);
  ASSERT_TRUE(file.MapWindow(0));
  base = file.WindowBase();
  file.SetFileName(L"other");
  EXPECT_EQ(g_cmnos.viewRegistry->count(reinterpret_cast<uintptr_t>(base)), 0u);
  // The handle went too: an exclusive open of the file succeeds.
  HANDLE exclusive = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
}

// The verifier must see the file the loader of this process would load.
TEST(GenericFileRedirection, KeepOptionSeesTheLoadersFile) {
  if (!g_cmnos.entries.Wow64EnableWow64FsRedirection) GTEST_SKIP() << "not a WOW64 process";
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring library = std::wstring(system) + L"\\kernel32.dll";
  static constexpr struct {
    FsRedirection redirection;
    WORD machine;
  } kCases[] = {{FsRedirection::kDisable, IMAGE_FILE_MACHINE_AMD64}, {FsRedirection::kKeep, IMAGE_FILE_MACHINE_I386}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "keep " << (c.redirection == FsRedirection::kKeep));
    CGenericFile file(c.redirection);
    file.SetFileName(library.c_str());
    ASSERT_EQ(file.Open(), 0u);
    ASSERT_TRUE(file.MapWindow(0));
    const uint8_t* view = file.GetView(0x400);
    ASSERT_NE(view, nullptr);
    const uint32_t peOffset = *reinterpret_cast<const uint32_t*>(view + 0x3C);
    ASSERT_LT(peOffset, 0x3F0u);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(view + peOffset + 4), c.machine);
  }
}

}  // namespace
