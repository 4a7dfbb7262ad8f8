/*
 * Tests FileOpen and the calls on the FileHandleRecord it returns, against a 100000-byte patterned
 * file that SetUp writes afresh for each test. Open wraps FileOpen in a unique_ptr whose deleter
 * calls FileClose, so each record closes when its scope ends. EntryOverride swaps one entry of
 * g_cmnos.entries for a scope, forcing the paths taken without NtReadFile or the status converter.
 * One test replaces the imported CreateFileW with RefuseAttributeWrites to refuse attribute writes
 * and log each access asked for.
 */
#include "cmnos/files/file_io.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cmnos/cmnos_state.h"
#include "tests/support/file_fixtures.h"

namespace {

struct CloseRecord {
  // FileClose ends the handle and frees the record, so the unique_ptr must never delete it itself.
  void operator()(FileHandleRecord* record) const { FileClose(record); }
};
using OpenFile = std::unique_ptr<FileHandleRecord, CloseRecord>;

// Returns an empty pointer when FileOpen leaves the record null; *status holds FileOpen's result.
OpenFile Open(const std::wstring& path, FileOpenFlags flags, CmnStatus* status,
              FsRedirection redirection = FsRedirection::kDisable) {
  FileHandleRecord* record = nullptr;
  *status = FileOpen(path.c_str(), flags, &record, redirection);
  return OpenFile(record);
}

// Replaces one entry of the library's entry table for the test's duration.
template <typename Fn>
class EntryOverride {
 public:
  // The value is saved before the write. Overrides of one entry must end in reverse order of
  // creation for the first value to come back.
  EntryOverride(Fn& entry, Fn value) : entry_(entry), saved_(entry) { entry_ = value; }
  ~EntryOverride() { entry_ = saved_; }

 private:
  // This is a reference, so the table entry must outlive the override.
  Fn& entry_;
  Fn saved_;
};

class FileIoTest : public testing::Test {
 protected:
  // Each test starts from a fresh 100000-byte file at path_.
  void SetUp() override {
    bytes_ = PatternBytes(100000);
    path_ = scratch_.File(L"data.bin");
    WriteWholeFile(path_, bytes_);
  }

  ScratchFolder scratch_;
  std::vector<uint8_t> bytes_;
  std::wstring path_;
};

TEST_F(FileIoTest, OpenRejectsBadArgumentsAndUnsupportedFlags) {
  // The start value 1 shows that a refused open writes null into record.
  FileHandleRecord* record = reinterpret_cast<FileHandleRecord*>(1);
  EXPECT_EQ(FileOpen(L"", 0x1, &record), 87u);
  EXPECT_EQ(FileOpen(nullptr, 0x1, &record), 87u);
  EXPECT_EQ(FileOpen(path_.c_str(), 0, &record), 87u);
  EXPECT_EQ(FileOpen(path_.c_str(), 0x1, nullptr), 87u);
  // Flags outside the supported set give 120, not the 87 of a bad argument.
  EXPECT_EQ(FileOpen(path_.c_str(), 0x200001, &record), 120u);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(FileOpen(path_.c_str(), 0x400001, &record), 120u);
  EXPECT_EQ(FileClose(nullptr), 87u);
}

// Wine, run as root here, never refuses an attribute write that a read would
// be allowed, so CreateFileW is stood in for: it refuses every access with
// FILE_WRITE_ATTRIBUTES and records the access of each call.
RefusingCallLog g_createFile;

// Refuses as g_createFile decides; otherwise it forwards to the CreateFileW that was saved in
// g_createFile when the hook went in.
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
    // The log is reset for each case, so values holds only this case's calls.
    g_createFile = RefusingCallLog();
    g_createFile.refusedBits = FILE_WRITE_ATTRIBUTES;
    g_createFile.refusal = c.refusal;
    CmnStatus status;
    OpenFile file;
    {
      // The hook lasts for the block only. The original is stored before the open so that
      // forwarding can reach it.
      ScopedImportReplacement replacement("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&RefuseAttributeWrites));
      ASSERT_TRUE(replacement.active());
      g_createFile.original = replacement.original();
      file = Open(path_, c.flags, &status);
    }
    EXPECT_EQ(status, c.status);
    // There is one access per CreateFileW call, in order, so two entries mean exactly one retry.
    EXPECT_EQ(g_createFile.values, std::vector<unsigned long>(c.access));
    // Only a successful open is read back, to show that the retried handle reads the file.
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
  // With 0x1 nothing is created: a missing file gives file-not-found and a missing folder gives
  // path-not-found.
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
  OpenFile truncated = Open(path_, 0xB, &status);
  ASSERT_EQ(status, 0u);
  // Truncation leaves 0 of the 100000 bytes.
  EXPECT_EQ(FileGetSize(truncated.get()), 0u);
}

TEST_F(FileIoTest, SharingFollowsTheFlags) {
  CmnStatus status;
  {
    OpenFile exclusive = Open(path_, 0x1, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(Open(path_, 0x31, &status), nullptr);
    EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_SHARING_VIOLATION));
  }
  OpenFile sharing = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // A reader that shares read and write admits a writer; one that shares
  // only reading does not.
  EXPECT_NE(Open(path_, 0x32, &status), nullptr);
  OpenFile readOnlySharing = Open(path_, 0x11, &status);
  ASSERT_EQ(status, 0u) << "readers sharing read";
  // readOnlySharing shares only reading, so the writer is refused even though `sharing` alone
  // admitted one.
  EXPECT_EQ(Open(path_, 0x32, &status), nullptr);
  EXPECT_EQ(status, static_cast<CmnStatus>(ERROR_SHARING_VIOLATION));
}

TEST_F(FileIoTest, AppendFlagsMoveThePointerToTheEndUnlessKept) {
  // An expected 100000 is the fixture's file size, so those flags leave the pointer at the end; 0
  // leaves it at the start.
  static constexpr struct {
    FileOpenFlags flags;
    uint64_t expected;
  } kCases[] = {
      {0x1, 0}, {0x40000001, 100000}, {0x40020001, 0}, {0x81, 100000}, {0x20081, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    CmnStatus status;
    OpenFile file = Open(path_, c.flags, &status);
    ASSERT_EQ(status, 0u);
    EXPECT_EQ(FileTell(file.get()), c.expected);
  }
}

TEST_F(FileIoTest, DeleteOnCloseRemovesTheFile) {
  CmnStatus status;
  OpenFile file = Open(path_, 0x80000241, &status);
  ASSERT_EQ(status, 0u);
  // Resetting ends the only open, after which the file must be gone.
  file.reset();
  EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileIoTest, ReadSeekAndTellAtTheFilePointer) {
  CmnStatus status;
  OpenFile file = Open(path_, 0x31, &status);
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
  // Seeking 50 back from the end leaves 50 of the 300 asked.
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 300, nullptr), 259u);
  ASSERT_EQ(FileSeek(file.get(), FILE_BEGIN, 10), 0u);
  EXPECT_EQ(FileRead(file.get(), buffer.data(), 300, nullptr), 0u);
  EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[10], 300));
  EXPECT_EQ(FileSeek(file.get(), FILE_BEGIN, -1), static_cast<CmnStatus>(ERROR_NEGATIVE_SEEK));

  EXPECT_EQ(FileRead(nullptr, buffer.data(), 1, &got), 87u);
  EXPECT_EQ(FileRead(file.get(), nullptr, 1, &got), 87u);
  EXPECT_EQ(FileSeek(nullptr, FILE_BEGIN, 0), 87u);
  // Tell and GetSize return offsets, so they signal a null record with kInvalidFileOffset.
  EXPECT_EQ(FileTell(nullptr), kInvalidFileOffset);
  EXPECT_EQ(FileGetSize(nullptr), kInvalidFileOffset);
}

// A low half of all ones is a valid offset, not a failure, whatever error
// the thread held before.
TEST_F(FileIoTest, OffsetsWithAllOnesInTheLowHalf) {
  CmnStatus status;
  OpenFile file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // 0xFFFFFFFF has all ones in the low half and zero above it; 0x1FFFFFFFF adds a high half of 1.
  for (uint64_t offset : {0xFFFFFFFFull, 0x1FFFFFFFFull}) {
    SCOPED_TRACE(testing::Message() << std::hex << "offset 0x" << offset);
    // The stale error is planted before each call, so only the returned value may decide success.
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileSeek(file.get(), FILE_BEGIN, static_cast<int64_t>(offset)), 0u);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileTell(file.get()), offset);
  }
  const std::wstring big = scratch_.File(L"big.bin");
  // 0x140000000 + 123 has a high half of 1 and a low half of 0x4000007B.
  for (uint64_t size : {0xFFFFFFFFull, 0x140000000ull + 123}) {
    SCOPED_TRACE(testing::Message() << std::hex << "size 0x" << size);
    WriteSparseFile(big, size, {}, {});
    OpenFile sparse = Open(big, 0x31, &status);
    ASSERT_EQ(status, 0u);
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(FileGetSize(sparse.get()), size);
  }
}

TEST_F(FileIoTest, CloseOfARecordWithoutHandleFreesItAndReports87) {
  // The record is not deleted here: FileClose must free it even without a handle.
  auto* record = new FileHandleRecord;
  EXPECT_EQ(FileClose(record), 87u);
}

// The same positioned reads through NtReadFile and through seek-and-read.
TEST_F(FileIoTest, PositionedReadsWithAndWithoutNtReadFile) {
  // The entry must be present so the first pass really goes through NtReadFile.
  ASSERT_NE(g_cmnos.entries.NtReadFile, nullptr);
  CmnStatus status;
  OpenFile file = Open(path_, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // 99000 with 5000 asked leaves 1000 bytes, and 99999 with 1 reads the last byte.
  static constexpr struct {
    uint64_t offset;
    uint32_t count;
    uint32_t expected;
  } kCases[] = {{0, 1000, 1000}, {65535, 2, 2}, {99000, 5000, 1000}, {99999, 1, 1}};
  for (bool withNtReadFile : {true, false}) {
    // Passing the saved entry changes nothing, while null forces seek-and-read. The entry returns
    // after each pass.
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
  OpenFile file = Open(path_, 0x31, &status);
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
  // A missing parent folder gives path-not-found instead of file-not-found.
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
  OpenFile native = Open(library, 0x31, &status);
  ASSERT_EQ(status, 0u);
  // Open's default, kDisable, reaches the native 64-bit library.
  EXPECT_EQ(MachineOf(native.get()), IMAGE_FILE_MACHINE_AMD64);
  OpenFile loaders = Open(library, 0x31, &status, FsRedirection::kKeep);
  ASSERT_EQ(status, 0u);
  // kKeep leaves redirection on and so gives the 32-bit copy.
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
