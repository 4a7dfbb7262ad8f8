// Reads, positions and attributes of open files, and the file-system
// redirection around an open.
#include "cmnos/files/file_io_win.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "tests/support/file_io_fixture_win.h"

namespace {

using namespace file_io_fixture;

TEST_F(FileIoTest, DeleteOnCloseRemovesTheFile) {
  CmnStatus status;
  // With these flags, closing the only open must remove the file; resetting the record ends that
  // open.
  OpenRecord file = Open(path_, 0x80000241, &status);
  ASSERT_EQ(status, 0u);
  file.reset();
  EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileIoTest, ReadSeekAndTellAtTheFilePointer) {
  CmnStatus status;
  OpenRecord file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(FileGetSize(file.get()), bytes_.size());

  std::vector<uint8_t> buffer(300);
  // got starts at 77 so the zero-length read must visibly store 0.
  uint32_t got = 77;
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 0, &got), 0u);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(FileSeek(file.get(), FILE_BEGIN, 99900), 0u);
  EXPECT_EQ(FileTell(file.get()), 99900u);
  // A short read: 0 with a count, 259 without one.
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 300, &got), 0u);
  // 99900 plus 100 reaches the 100000-byte end, so asking for 300 yields 100.
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[99900], 100));
  ASSERT_EQ(FileSeek(file.get(), FILE_END, -50), 0u);
  // Seeking 50 back from the end leaves 50 of the 300 asked, a short read.
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 300, nullptr), 259u);
  ASSERT_EQ(FileSeek(file.get(), FILE_BEGIN, 10), 0u);
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 300, nullptr), 0u);
  EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[10], 300));
  EXPECT_EQ(FileSeek(file.get(), FILE_BEGIN, -1), static_cast<CmnStatus>(ERROR_NEGATIVE_SEEK));

  // A null record or buffer gives 87. Tell and GetSize return offsets, so they signal failure with
  // kInvalidFileOffset.
  EXPECT_EQ(FileRead(nullptr, buffer.data(), 1, &got), 87u);
  EXPECT_EQ(FileRead(file.get(), nullptr, 1, &got), 87u);
  EXPECT_EQ(FileSeek(nullptr, FILE_BEGIN, 0), 87u);
  EXPECT_EQ(FileTell(nullptr), kInvalidFileOffset);
  EXPECT_EQ(FileGetSize(nullptr), kInvalidFileOffset);
}

// A low half of all ones is a valid offset, not a failure, whatever error
// the thread held before.
TEST_F(FileIoTest, OffsetsWithAllOnesInTheLowHalf) {
  CmnStatus status;
  OpenRecord file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // 0xFFFFFFFF has all ones in the low half and zero above it; 0x1FFFFFFFF adds a high half of 1.
  for (uint64_t offset : {0xFFFFFFFFull, 0x1FFFFFFFFull}) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << offset);
    // A stale error is planted before each call, so only the returned value may decide success.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileSeek(file.get(), FILE_BEGIN, static_cast<int64_t>(offset)), 0u);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileTell(file.get()), offset);
  }
  const std::wstring big = scratch_.File(L"big.bin");
  // 0xFFFFFFFF repeats the low-half case for sizes. 0x140000000 + 123 has a high half of 1 and a
  // low half of 0x4000007B.
  for (uint64_t size : {0xFFFFFFFFull, 0x140000000ull + 123}) {
    SCOPED_TRACE(testing::Message() << std::hex << "size 0x" << size);
    WriteSparseFile(big, size, {}, {});
    OpenRecord sparse = Open(big, 0x31, &status);
    ASSERT_EQ(status, 0u);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileGetSize(sparse.get()), size);
  }
}

TEST_F(FileIoTest, CloseOfARecordWithoutHandleFreesItAndReports87) {
  // The record is not deleted here: FileClose must free it even without a handle, and report 87.
  auto* record = new FileHandleRecord;
  EXPECT_EQ(FileClose(record), 87u);
}

// The same positioned reads through NtReadFile and through seek-and-read.
TEST_F(FileIoTest, PositionedReadsWithAndWithoutNtReadFile) {
  // The entry must be present so the first pass really goes through NtReadFile.
  ASSERT_NE(g_cmnos.entries.NtReadFile, nullptr);
  CmnStatus status;
  OpenRecord file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // 99000 with 5000 asked leaves 1000 bytes, and 99999 with 1 reads the last byte.
  static constexpr struct {
    uint64_t offset;
    uint32_t count;
    uint32_t expected;
  } kCases[] = {{0, 1000, 1000}, {65535, 2, 2}, {99000, 5000, 1000}, {99999, 1, 1}};
  for (bool withNtReadFile : {true, false}) {
    // Passing the saved entry changes nothing, while null forces seek-and-read. The override
    // restores the entry after each pass.
    EntryOverride<NtReadFileFn> entry(g_cmnos.entries.NtReadFile,
                                      withNtReadFile ? g_cmnos.entries.NtReadFile : nullptr);
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "NtReadFile " << withNtReadFile << " offset " << c.offset);
      std::vector<uint8_t> buffer(c.count);
      uint32_t got = 0;
      ASSERT_EQ(FileReadAt(file.get(), buffer.data(), c.offset, c.count, &got), 0u);
      ASSERT_EQ(got, c.expected);
      EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[c.offset], got));
      // Without a count pointer, a short read gives 259 and a full one gives 0.
      EXPECT_EQ(FileReadAt(file.get(), buffer.data(), c.offset, c.count, nullptr),
                c.expected < c.count ? 259u : 0u);
    }
  }
}

TEST_F(FileIoTest, PositionedReadAtTheEnd) {
  CmnStatus status;
  OpenRecord file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  uint8_t buffer[16];
  // got starts at 5 so the end-of-file result must clear it.
  uint32_t got = 5;
  // NtReadFile reports the end as STATUS_END_OF_FILE, converted to 38; the
  // seek-and-read path sees an ordinary empty read.
  EXPECT_EQ(FileReadAt(file.get(), buffer, bytes_.size(), 16, &got), static_cast<CmnStatus>(ERROR_HANDLE_EOF));
  EXPECT_EQ(got, 0u);
  {
    EntryOverride<RtlNtStatusToDosErrorFn> convert(g_cmnos.entries.RtlNtStatusToDosError, nullptr);
    // With the converter removed, the raw NTSTATUS comes back unchanged.
    EXPECT_EQ(FileReadAt(file.get(), buffer, bytes_.size(), 16, &got), 0xC0000011u);
  }
  EntryOverride<NtReadFileFn> entry(g_cmnos.entries.NtReadFile, nullptr);
  // Without NtReadFile the end is an empty read: status 0, got 0.
  EXPECT_EQ(FileReadAt(file.get(), buffer, bytes_.size(), 16, &got), 0u);
  EXPECT_EQ(got, 0u);
  // A zero-byte read is not short, so even without a count it gives 0.
  EXPECT_EQ(FileReadAt(file.get(), buffer, 0, 0, nullptr), 0u);
  EXPECT_EQ(FileReadAt(nullptr, buffer, 0, 1, &got), 87u);
}

TEST_F(FileIoTest, AttributeQueryReportsTheSystemsError) {
  DWORD attributes = 0;
  ASSERT_EQ(GetAttributesNoRedirect(path_.c_str(), &attributes), 0u);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  ASSERT_EQ(GetAttributesNoRedirect(scratch_.path().c_str(), &attributes), 0u);
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(GetAttributesNoRedirect(scratch_.File(L"none").c_str(), &attributes),
            static_cast<CmnStatus>(ERROR_FILE_NOT_FOUND));
  // A missing parent folder gives path-not-found rather than file-not-found.
  EXPECT_EQ(GetAttributesNoRedirect(scratch_.File(L"none\\x").c_str(), &attributes),
            static_cast<CmnStatus>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetAttributesNoRedirect(nullptr, &attributes), 87u);
}

// The machine field of a system library's header tells which system folder
// a path reached: the native one (redirection off) or the 32-bit one.
WORD MachineOf(FileHandleRecord* record) {
  uint8_t header[0x400] = {};
  uint32_t got = 0;
  // Fewer than 0x40 bytes cannot hold the DOS header, whose field at 0x3C is the PE header's
  // offset.
  if (FileReadAt(record, header, 0, sizeof header, &got) != 0 || got < 0x40) return 0;
  const uint32_t peOffset = *reinterpret_cast<uint32_t*>(header + 0x3C);
  // The machine field follows the 4-byte signature, so offset + 6 must lie within what was read.
  if (peOffset + 6 > got) return 0;
  return *reinterpret_cast<WORD*>(header + peOffset + 4);
}

TEST(FsRedirectionTest, OpenSwitchesRedirectionOffOnlyAroundTheCall) {
  // A null entry is taken to mean no WOW64, and so no redirection to test.
  if (!g_cmnos.entries.Wow64EnableWow64FsRedirection) GTEST_SKIP() << "not a WOW64 process";
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring library = std::wstring(system) + L"\\kernel32.dll";
  CmnStatus status;
  OpenRecord native = Open(library, 0x31, &status);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(MachineOf(native.get()), IMAGE_FILE_MACHINE_AMD64);
  // kKeep leaves redirection on and so gives the 32-bit copy.
  OpenRecord loaders = Open(library, 0x31, &status, FsRedirection::kKeep);
  ASSERT_EQ(status, 0u);
  EXPECT_EQ(MachineOf(loaders.get()), IMAGE_FILE_MACHINE_I386);
  // Redirection is back on for everybody else.
  HANDLE plain = CreateFileW(library.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(plain, INVALID_HANDLE_VALUE);
  // The record only borrows plain: CloseHandle, not FileClose, ends it.
  FileHandleRecord record{plain};
  EXPECT_EQ(MachineOf(&record), IMAGE_FILE_MACHINE_I386);
  CloseHandle(plain);
}

}  // namespace
