// Shared pieces of the CGenericFile tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/file_fixtures_win.h"
#include "cmnos/files/generic_file_win.h"
#include "cmnos/files/views_win.h"

constexpr uint32_t kG = 0x10000;

// Stands in for MapFile and RemapView when a test needs the system to
// refuse a mapping.
inline CmnStatus RefuseMapping(MapAccessMode, FileHandleRecord*, void**, uint32_t, uint64_t) {
  return ERROR_NOT_ENOUGH_MEMORY;
}
inline CmnStatus RefuseRemapping(void*, MapAccessMode, void**, uint32_t, uint64_t, bool) {
  return ERROR_COMMITMENT_LIMIT;
}

inline GenericFileSystemCalls SystemCalls() { return GenericFileSystemCalls{GetAttributes, MapFile, RemapView}; }

// The window's invariants, and its bytes equal the file's.
inline void ExpectWindowSound(const CGenericFile& file, const std::vector<uint8_t>& bytes) {
  if (file.MapCount() == 0) return;
  ASSERT_NE(file.WindowBase(), nullptr);
  EXPECT_EQ(file.WindowStart() % kG, 0u);
  EXPECT_LE(file.WindowStart() + file.WindowLength(), file.Size());
  EXPECT_LE(file.WindowLength(), file.WindowLimit());
  ASSERT_LE(file.WindowStart() + file.WindowLength(), bytes.size());
  EXPECT_EQ(0, memcmp(file.WindowBase(), bytes.data() + file.WindowStart(), file.WindowLength()))
      << "window [" << file.WindowStart() << ", +" << file.WindowLength() << ")";
}

// A file of pattern bytes on disk, opened through a CGenericFile.
class GenericFileOnDisk : public testing::Test {
 protected:
  // Opens a new file of `size` pattern bytes.
  void OpenFileOf(size_t size, CGenericFile& file) {
    bytes_ = PatternBytes(size, 7);
    path_ = scratch_.File(L"generic.bin");
    WriteWholeFile(path_, bytes_);
    file.SetFileName(path_.c_str());
    ASSERT_EQ(file.Open(), 0u);
  }

  ScratchFolder scratch_;
  std::vector<uint8_t> bytes_;
  std::wstring path_;
};
