// The file primitives' tests: a file of pattern bytes in a scratch folder,
// records opened and closed by their owner, and entries of the library's
// table replaced for a test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cmnos/files/file_io_win.h"
#include "tests/support/file_fixtures_win.h"

namespace file_io_fixture {

struct CloseRecord {
  void operator()(FileHandleRecord* record) const { FileClose(record); }
};
using OpenRecord = std::unique_ptr<FileHandleRecord, CloseRecord>;

inline OpenRecord Open(const std::wstring& path, FileOpenFlags flags, CmnStatus* status,
              FsRedirection redirection = FsRedirection::kDisable) {
  FileHandleRecord* record = nullptr;
  *status = FileOpen(path.c_str(), flags, &record, redirection);
  return OpenRecord(record);
}

// Replaces one entry of the library's entry table for the test's duration.
template <typename Fn>
class EntryOverride {
 public:
  EntryOverride(Fn& entry, Fn value) : entry_(entry), saved_(entry) { entry_ = value; }
  ~EntryOverride() { entry_ = saved_; }

 private:
  Fn& entry_;
  Fn saved_;
};

class FileIoTest : public testing::Test {
 protected:
  void SetUp() override {
    bytes_ = PatternBytes(100000);
    path_ = scratch_.File(L"data.bin");
    WriteWholeFile(path_, bytes_);
  }

  ScratchFolder scratch_;
  std::vector<uint8_t> bytes_;
  std::wstring path_;
};

}  // namespace file_io_fixture
