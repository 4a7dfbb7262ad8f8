#include "features/crashreport/src/crashguard/minidump_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "features/crashreport/src/crashguard/crash_text_win.h"
#include "tests/support/test_paths_win.h"

TEST(DumpPathTest, FolderThatDoesNotFitGivesNoPath) {
  const std::wstring name = L"unp310835632671651344.mdmp";  // 26 characters
  static const struct {
    const char* what;
    size_t folderChars;  // "C:\" followed by 'a's up to this length; 0: empty
    uint32_t status;
  } kCases[] = {
      {"short", 10, 0},
      {"just fits", 259 - 27, 0},
      {"one too long", 259 - 26, ERROR_FILENAME_EXCED_RANGE},
      {"folder alone too long", 300, ERROR_FILENAME_EXCED_RANGE},
      {"empty", 0, ERROR_BAD_PATHNAME},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::wstring folder;
    if (c.folderChars) folder = L"C:\\" + std::wstring(c.folderChars - 3, L'a');
    wchar_t out[kDumpPathChars];
    out[0] = L'?';
    EXPECT_EQ(buildDumpPath(folder, name.c_str(), out), c.status);
    if (c.status == 0)
      EXPECT_EQ(std::wstring(out), folder + L"\\" + name);
    else
      EXPECT_STREQ(out, L"");
  }
}

namespace {

struct DumpCalls {
  int failuresBeforeSuccess = 0;
  DWORD failureError = 0;
  std::vector<uint32_t> types;
  bool allLocked = true;
  bool allWithException = true;
  bool allToOpenFile = true;
  bool fault = false;  // write part of a dump, then raise an access violation
};
DumpCalls g_dump;

BOOL WINAPI standInDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE type,
                        PMINIDUMP_EXCEPTION_INFORMATION exception, PMINIDUMP_USER_STREAM_INFORMATION streams,
                        PMINIDUMP_CALLBACK_INFORMATION callback) {
  g_dump.types.push_back(static_cast<uint32_t>(type));
  const CRITICAL_SECTION& lock = crashGuard().dumpLock;
  g_dump.allLocked &= lock.OwningThread == reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentThreadId()));
  g_dump.allWithException &= exception && exception->ThreadId == GetCurrentThreadId() && !exception->ClientPointers &&
                             exception->ExceptionPointers != nullptr;
  g_dump.allToOpenFile &= GetFileType(file) == FILE_TYPE_DISK && processId == GetCurrentProcessId() &&
                          !streams && !callback;
  if (g_dump.fault) {
    DWORD written = 0;
    WriteFile(file, "MD", 2, &written, nullptr);
    *static_cast<volatile int*>(nullptr) = 0;
  }
  if (static_cast<int>(g_dump.types.size()) > g_dump.failuresBeforeSuccess) {
    DWORD written = 0;
    WriteFile(file, "MDMP", 4, &written, nullptr);
    return TRUE;
  }
  SetLastError(g_dump.failureError);
  return FALSE;
}

// Wine's debugging library ignores the dump type and never fails, so the
// attempts are watched through a stand-in dump function.
class WriteMinidumpTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"crash-dump");
    CrashGuardState& guard = crashGuard();
    guard.dumpFolder = scratch_ + L"\\not\\yet\\there";
    guard.dbgHelp = GetModuleHandleW(nullptr);
    guard.miniDumpWriteDump = standInDump;
    if (!guard.dumpLockCreated) {
      InitializeCriticalSection(&guard.dumpLock);
      guard.dumpLockCreated = true;
    }
    resolveLoaderLock();
    g_dump = DumpCalls();
  }
  void TearDown() override {
    crashGuard().dbgHelp = nullptr;
    crashGuard().miniDumpWriteDump = nullptr;
    RemoveTree(scratch_);
  }

  uint32_t writeWithException() { return writeOutcomeWithException().status; }
  DumpOutcome writeOutcomeWithException() {
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    return writeMinidump(&pointers);
  }

  std::wstring scratch_;
};

}  // namespace

TEST_F(WriteMinidumpTest, AttemptsNarrowTheTypeAndDeleteAFailedFile) {
  static const struct {
    int failuresBeforeSuccess;
    DWORD failureError;
    std::vector<uint32_t> types;
    uint32_t status;
    bool fileKept;
  } kCases[] = {
      {0, 0, {0x41164}, 0, true},
      {1, ERROR_NOT_ENOUGH_MEMORY, {0x41164, 0x164}, 0, true},
      {2, ERROR_NOT_ENOUGH_MEMORY, {0x41164, 0x164, 0x4}, 0, true},
      {3, ERROR_DISK_FULL, {0x41164, 0x164, 0x4}, ERROR_DISK_FULL, false},
      // A failure without an error code must not read as success.
      {3, 0, {0x41164, 0x164, 0x4}, ERROR_GEN_FAILURE, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.failuresBeforeSuccess << " failures, error " << c.failureError);
    RemoveTree(scratch_ + L"\\not");
    g_dump = DumpCalls();
    g_dump.failuresBeforeSuccess = c.failuresBeforeSuccess;
    g_dump.failureError = c.failureError;
    EXPECT_EQ(writeWithException(), c.status);
    EXPECT_EQ(g_dump.types, c.types);
    EXPECT_TRUE(g_dump.allLocked);
    EXPECT_TRUE(g_dump.allWithException);
    EXPECT_TRUE(g_dump.allToOpenFile);
    const std::vector<std::wstring> files = FilesMatching(crashGuard().dumpFolder);
    ASSERT_EQ(files.size(), c.fileKept ? 1u : 0u);
    if (c.fileKept) {
      EXPECT_EQ(files[0].compare(0, 3, L"unp"), 0) << files[0];
      EXPECT_EQ(files[0].substr(files[0].size() - 5), L".mdmp");
    }
  }
}

TEST_F(WriteMinidumpTest, NoExceptionInformationWithoutPointers) {
  EXPECT_EQ(writeMinidump(nullptr).status, 0u);
  EXPECT_FALSE(g_dump.allWithException);
}

TEST_F(WriteMinidumpTest, MissingDumpFunctionGives120) {
  crashGuard().miniDumpWriteDump = nullptr;
  EXPECT_EQ(writeWithException(), static_cast<uint32_t>(ERROR_CALL_NOT_IMPLEMENTED));
  crashGuard().miniDumpWriteDump = standInDump;
  crashGuard().dbgHelp = nullptr;
  EXPECT_EQ(writeWithException(), static_cast<uint32_t>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_TRUE(g_dump.types.empty());
}

TEST_F(WriteMinidumpTest, FolderThatDoesNotFitWritesNothing) {
  // Fits on its own, not with the file name.
  crashGuard().dumpFolder = scratch_ + L"\\" + std::wstring(250 - scratch_.size(), L'd');
  EXPECT_EQ(writeWithException(), static_cast<uint32_t>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(g_dump.types.empty());
  EXPECT_TRUE(FilesMatching(scratch_).empty());
  EXPECT_EQ(GetFileAttributesW(crashGuard().dumpFolder.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(WriteMinidumpTest, UncreatableFileGivesCreateError) {
  // A file where the folder should be: neither the folder nor the dump can be made.
  const std::wstring blocker = scratch_ + L"\\blocker";
  HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  crashGuard().dumpFolder = blocker;
  EXPECT_EQ(writeWithException(), static_cast<uint32_t>(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(g_dump.types.empty());
}

namespace {

DWORD WINAPI TryDumpLock(void*) {
  if (!TryEnterCriticalSection(&crashGuard().dumpLock)) return 0;
  LeaveCriticalSection(&crashGuard().dumpLock);
  return 1;
}

// Critical sections are recursive, so only another thread can tell whether
// this one still holds the dump lock.
bool DumpLockFreeForOtherThreads() {
  HANDLE thread = CreateThread(nullptr, 0, TryDumpLock, nullptr, 0, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  DWORD free = 0;
  GetExitCodeThread(thread, &free);
  CloseHandle(thread);
  return free == 1;
}

}  // namespace

TEST_F(WriteMinidumpTest, FaultInTheDumpFunctionFreesTheLockAndLeavesNoFile) {
  g_dump.fault = true;
  const DumpOutcome outcome = writeOutcomeWithException();
  EXPECT_TRUE(outcome.faulted);
  EXPECT_EQ(outcome.status, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
  // A fault ends the attempts: the next one would meet the same fault.
  EXPECT_EQ(g_dump.types.size(), 1u);
  EXPECT_TRUE(DumpLockFreeForOtherThreads());
  // Deleted, which also needs the handle closed: it shares no deletion.
  EXPECT_TRUE(FilesMatching(crashGuard().dumpFolder).empty());
}

namespace {

// The report around the dump, written to crash.log in the dump folder.
class CrashReportTest : public WriteMinidumpTest {
 protected:
  void SetUp() override {
    WriteMinidumpTest::SetUp();
    CrashGuardState& guard = crashGuard();
    guard.crashLogPath = crashLogPathFor(guard.dumpFolder);
    guard.reportEntered = 0;
    guard.filterEntered = 0;
  }
  void TearDown() override {
    CrashGuardState& guard = crashGuard();
    guard.reportEntered = 0;
    guard.filterEntered = 0;
    guard.crashLogPath.clear();
    WriteMinidumpTest::TearDown();
  }

  static std::string CrashLog() {
    std::string bytes;
    FILE* file = _wfopen(crashGuard().crashLogPath.c_str(), L"rb");
    if (!file) return bytes;
    char buffer[512];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
    return bytes;
  }

  static std::vector<std::wstring> Dumps() { return FilesMatching(crashGuard().dumpFolder, L"*.mdmp"); }
};

// Each "\r\n" of the report goes through text mode and becomes CR CR LF.
constexpr char kExceptionLine[] = "Unhandled exception: Address=10 Code=c0000005\r\r\n";

}  // namespace

TEST_F(CrashReportTest, FaultInTheDumpFunctionIsReportedAndCleanedUp) {
  g_dump.fault = true;
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(0x10);
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {&record, &context};
  EXPECT_EQ(GenerateCrashReport(&pointers), 0u);
  EXPECT_EQ(CrashLog(), std::string(kExceptionLine) + "ERROR: Failed to write minidump.");
  EXPECT_TRUE(Dumps().empty());
  EXPECT_TRUE(DumpLockFreeForOtherThreads());
}

TEST_F(CrashReportTest, WithoutExceptionPointersTheReportSaysSo) {
  EXPECT_EQ(GenerateCrashReport(nullptr), 0u);
  EXPECT_EQ(CrashLog(),
            "* No exception info provided for GenerateCrashReport.====================\r\r\n"
            "Minidump saved successfully.");
  EXPECT_EQ(g_dump.types.size(), 1u);
  EXPECT_FALSE(g_dump.allWithException);
  EXPECT_EQ(Dumps().size(), 1u);
}

// Exception pointers whose record cannot be read: the report faults before
// its first line, and the filter still hands the exception on.
TEST_F(CrashReportTest, UnreadableExceptionRecordEndsInGenerateCrashReportFailed) {
  CONTEXT context = {};
  EXCEPTION_POINTERS pointers = {reinterpret_cast<EXCEPTION_RECORD*>(0x10), &context};
  const UINT savedMode = SetErrorMode(0);
  SetErrorMode(savedMode);
  EXPECT_EQ(TopLevelExceptionFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
  SetErrorMode(savedMode);
  EXPECT_EQ(CrashLog(), "ERROR: GenerateCrashReport failed.");
  EXPECT_TRUE(g_dump.types.empty());
  EXPECT_TRUE(Dumps().empty());
}
