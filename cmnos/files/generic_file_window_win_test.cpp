// CGenericFile's window when the system lets it down: failed re-mappings,
// views that vanish or fault, and offsets beyond 4 GiB.
#include <gtest/gtest.h>

#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "tests/support/file_fixtures_win.h"
#include "cmnos/files/generic_file_win.h"
#include "tests/support/generic_file_fixture_win.h"

namespace {

class GenericFileWindow : public GenericFileOnDisk {};

// A failed re-mapping with a limit that cannot fall back leaves the window
// that was there, still readable.
TEST_F(GenericFileWindow, FailedRemapKeepsTheOldWindow) {
  CGenericFile file;
  GenericFileSystemCalls calls = SystemCalls();
  calls.remapView = RefuseRemapping;
  file.SetSystemCallsForTesting(calls);
  OpenFileOf(6 * kG, file);
  ASSERT_EQ(file.ResizeWindow(2 * kG), 0u);
  ASSERT_TRUE(file.MapWindow(0));
  ASSERT_EQ(file.WindowLength(), 2 * kG);
  const uint8_t* base = file.WindowBase();
  std::vector<uint8_t> buffer(3 * kG);
  uint32_t count = static_cast<uint32_t>(buffer.size());
  EXPECT_FALSE(file.Read(buffer.data(), &count));
  EXPECT_EQ(file.LastError(), static_cast<CmnStatus>(ERROR_COMMITMENT_LIMIT));
  EXPECT_EQ(count, 2 * kG);
  EXPECT_EQ(file.WindowBase(), base);
  EXPECT_EQ(file.WindowStart(), 0u);
  EXPECT_EQ(file.WindowLength(), 2 * kG);
  ExpectWindowSound(file, bytes_);
  ASSERT_TRUE(file.ReadAt(kG, buffer.data(), kG));
  EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[kG], kG));
}

// With the default limit a failed re-mapping falls back to a buffer and the
// reads go on with the same bytes.
TEST_F(GenericFileWindow, FailedRemapFallsBackToTheBuffer) {
  CGenericFile file;
  GenericFileSystemCalls calls = SystemCalls();
  calls.remapView = RefuseRemapping;
  file.SetSystemCallsForTesting(calls);
  OpenFileOf(2 * CGenericFile::kDefaultWindowLimit + 99, file);
  ASSERT_TRUE(file.MapWindow(0));
  ASSERT_TRUE(file.MapWindow(CGenericFile::kCurrentPosition));
  EXPECT_FALSE(file.IsBuffered());
  std::vector<uint8_t> all(bytes_.size());
  uint32_t count = static_cast<uint32_t>(all.size());
  ASSERT_TRUE(file.Read(all.data(), &count)) << file.LastError();
  EXPECT_EQ(count, bytes_.size());
  EXPECT_EQ(all, bytes_);
  EXPECT_TRUE(file.IsBuffered());
  EXPECT_EQ(file.WindowLimit(), CGenericFile::kBufferedWindowLimit);
  EXPECT_EQ(file.MapCount(), 2);
  ExpectWindowSound(file, bytes_);
  // Open returns to mapping mode with the default limit.
  file.Close();
  ASSERT_EQ(file.Open(), 0u);
  EXPECT_FALSE(file.IsBuffered());
  EXPECT_EQ(file.WindowLimit(), CGenericFile::kDefaultWindowLimit);
}

// The view vanishes under the object (as when the file behind it shrinks):
// the copy faults inside the guard and the read reports 30.
TEST_F(GenericFileWindow, ReadOfAVanishedViewIs30AndNoCrash) {
  CGenericFile file;
  OpenFileOf(3 * kG, file);
  ASSERT_TRUE(file.MapWindow(0));
  ASSERT_TRUE(UnmapViewOfFile(const_cast<uint8_t*>(file.WindowBase())));
  std::vector<uint8_t> buffer(100);
  uint32_t count = 100;
  EXPECT_FALSE(file.Read(buffer.data(), &count));
  EXPECT_EQ(file.LastError(), 30u);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(file.ReadAt(10, buffer.data(), 100));
  EXPECT_EQ(file.LastError(), 30u);
  EXPECT_FALSE(file.ReadExact(buffer.data(), 100));
  EXPECT_EQ(file.LastError(), 30u);
}

// The file shrinks from outside while its view is mapped: reading the pages
// past the new end faults, and the object reports 30 instead of crashing.
TEST_F(GenericFileWindow, ReadOfAViewWhoseFileShrankIs30AndNoCrash) {
  CGenericFile file;
  OpenFileOf(3 * kG, file);
  ASSERT_TRUE(file.MapWindow(0));
  ASSERT_EQ(file.WindowLength(), 3 * kG);
  if (!TruncateFromOutside(path_, 100)) GTEST_SKIP() << "cannot truncate a mapped file here";
  std::vector<uint8_t> buffer(kG);
  ASSERT_TRUE(file.ReadAt(0, buffer.data(), 100));
  EXPECT_EQ(0, memcmp(buffer.data(), bytes_.data(), 100));
  EXPECT_FALSE(file.ReadAt(2 * kG, buffer.data(), kG));
  EXPECT_EQ(file.LastError(), 30u);
  ASSERT_TRUE(file.Seek(kG + 5));
  uint32_t count = kG;
  EXPECT_FALSE(file.Read(buffer.data(), &count));
  EXPECT_EQ(file.LastError(), 30u);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(file.ReleaseWindow());
}

// A view larger than the free address space of a 32-bit process: the system
// refuses it with 8, ResizeWindow reports 42057 and puts the old limit and the
// old window back, with the map count the caller had.
TEST_F(GenericFileWindow, ResizeBeyondTheAddressSpaceRestoresTheOldWindow) {
  static std::vector<CmnStatus> mapStatuses;
  mapStatuses.clear();
  GenericFileSystemCalls calls = SystemCalls();
  calls.mapFile = [](MapAccessMode mode, FileHandleRecord* record, void** base, uint32_t length,
                     uint64_t offset) -> CmnStatus {
    mapStatuses.push_back(MapFile(mode, record, base, length, offset));
    return mapStatuses.back();
  };
  const uint64_t size = uint64_t{3} << 30;
  const std::vector<uint8_t> marker = PatternBytes(32, 4);
  path_ = scratch_.File(L"huge.bin");
  WriteSparseFile(path_, size, {kG + 5}, marker);
  CGenericFile file;
  file.SetSystemCallsForTesting(calls);
  file.SetFileName(path_.c_str());
  ASSERT_EQ(file.Open(), 0u);
  ASSERT_TRUE(file.MapWindow(0));
  ASSERT_TRUE(file.MapWindow(CGenericFile::kCurrentPosition));
  EXPECT_EQ(file.ResizeWindow(size - kG), 42057u);
  EXPECT_EQ(mapStatuses, (std::vector<CmnStatus>{0, ERROR_NOT_ENOUGH_MEMORY, 0}));
  EXPECT_EQ(file.WindowLimit(), CGenericFile::kDefaultWindowLimit);
  EXPECT_EQ(file.MapCount(), 2);
  EXPECT_FALSE(file.IsBuffered());
  EXPECT_EQ(file.WindowStart(), 0u);
  EXPECT_EQ(file.WindowLength(), CGenericFile::kDefaultWindowLimit);
  std::vector<uint8_t> buffer(32);
  ASSERT_TRUE(file.ReadAt(kG + 5, buffer.data(), 32)) << file.LastError();
  EXPECT_EQ(buffer, marker);
}

// Reads that fail while the buffered window moves: the read reports the
// system's error and the window holds nothing, so that the next read loads
// its bytes again instead of trusting what the buffer kept.
LONG WINAPI FailingNtReadFile(HANDLE, HANDLE, void*, void*, void*, void*, ULONG, LARGE_INTEGER*, ULONG*) {
  return static_cast<LONG>(0xC0000185);  // STATUS_IO_DEVICE_ERROR
}

TEST_F(GenericFileWindow, FailedBufferedMoveLeavesAnEmptyWindow) {
  constexpr uint32_t kLimit = CGenericFile::kBufferedWindowLimit;
  static constexpr struct {
    const char* name;
    uint64_t position;  // read 16 KiB here, starting in the window [0, limit)
  } kCases[] = {{"window moves past the old one", 2 * kLimit + 3}, {"window keeps part of the old one", kLimit - 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CGenericFile file;
    GenericFileSystemCalls calls = SystemCalls();
    calls.mapFile = RefuseMapping;
    file.SetSystemCallsForTesting(calls);
    OpenFileOf(4 * kLimit + 77, file);
    ASSERT_TRUE(file.MapWindow(0));
    ASSERT_TRUE(file.IsBuffered());
    std::vector<uint8_t> buffer(0x4000);
    const NtReadFileFn ntReadFile = g_cmnos.entries.NtReadFile;
    ASSERT_NE(ntReadFile, nullptr);
    g_cmnos.entries.NtReadFile = FailingNtReadFile;
    const bool read = file.ReadAt(c.position, buffer.data(), 0x4000);
    g_cmnos.entries.NtReadFile = ntReadFile;
    EXPECT_FALSE(read);
    EXPECT_EQ(file.LastError(), static_cast<CmnStatus>(ERROR_IO_DEVICE));
    EXPECT_EQ(file.WindowLength(), 0u);
    EXPECT_EQ(file.MapCount(), 1);
    ASSERT_TRUE(file.ReadAt(c.position, buffer.data(), 0x4000)) << file.LastError();
    EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[c.position], 0x4000));
    ASSERT_TRUE(file.ReadAt(10, buffer.data(), 100)) << file.LastError();
    EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[10], 100));
    ExpectWindowSound(file, bytes_);
  }
}

// Offsets beyond 4 GiB: markers around the 4 GiB line and at the end of a
// sparse file, read through the sliding window in both modes.
TEST_F(GenericFileWindow, FileLargerThan4GiB) {
  const uint64_t size = (uint64_t{5} << 30) + 123;
  const std::vector<uint64_t> at = {0xFFFFFFF0ull, size - 32};
  const std::vector<uint8_t> marker = PatternBytes(32, 3);
  path_ = scratch_.File(L"large.bin");
  WriteSparseFile(path_, size, at, marker);
  for (bool buffered : {false, true}) {
    SCOPED_TRACE(testing::Message() << "buffered " << buffered);
    CGenericFile file;
    if (buffered) {
      GenericFileSystemCalls calls = SystemCalls();
      calls.mapFile = RefuseMapping;
      file.SetSystemCallsForTesting(calls);
    }
    file.SetFileName(path_.c_str());
    ASSERT_EQ(file.Open(), 0u);
    ASSERT_EQ(file.Size(), size);
    ASSERT_TRUE(file.MapWindow(0));
    for (uint64_t offset : at) {
      std::vector<uint8_t> buffer(32);
      ASSERT_TRUE(file.ReadAt(offset, buffer.data(), 32)) << file.LastError();
      EXPECT_EQ(buffer, marker);
      EXPECT_EQ(file.WindowStart() % kG, 0u);
      EXPECT_LE(file.WindowStart(), offset);
      EXPECT_LE(file.WindowStart() + file.WindowLength(), size);
    }
    // A read across the 4 GiB line, through the file pointer of the window.
    ASSERT_TRUE(file.Seek(0xFFFFFFF0ull));
    std::vector<uint8_t> buffer(kG);
    uint32_t count = kG;
    ASSERT_TRUE(file.Read(buffer.data(), &count));
    EXPECT_EQ(count, kG);
    EXPECT_EQ(0, memcmp(buffer.data(), marker.data(), 32));
    EXPECT_EQ(buffer[32], 0);
    EXPECT_EQ(file.Position(), 0xFFFFFFF0ull + kG);
    // Near the end the window reaches back from the end of the file.
    ASSERT_TRUE(file.Seek(size - 1));
    EXPECT_EQ(file.WindowStart() + file.WindowLength(), size);
    EXPECT_EQ(file.IsBuffered(), buffered);
  }
}

}  // namespace
