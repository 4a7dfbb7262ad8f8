// Enlist32.exe on a COM server whose registration crashes: the crash guard
// writes its report and dump into the product's log folder under the common
// application-data folder.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/crash/crash_files_win.h"
#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/unix_link_win.h"
#include "tools/kpxsign/file_bytes.h"

namespace {

// Where the crashing servers come from; the test signs a copy of each.
std::wstring CrashServer(const wchar_t* name) { return BuildTreePath(std::wstring(L"tests/e2e/crash/") + name); }

constexpr uint32_t kAccessViolation = 0xC0000005;

std::wstring CommonAppData() {
  wchar_t common[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_APPDATA, FALSE)) return std::wstring();
  return common;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class Enlist32CrashTest : public Enlist32Test {
 protected:
  void SetUp() override {
    Enlist32Test::SetUp();
    const std::wstring common = CommonAppData();
    ASSERT_FALSE(common.empty());
    // The crash creates what is missing of these; the test removes that again.
    for (const wchar_t* below : {L"\\TARVO Software", L"\\TARVO Software\\Tarvo"})
      if (!Exists(common + below)) createdParents_.insert(createdParents_.begin(), common + below);
    crashFolder_ = common + L"\\TARVO Software\\Tarvo\\log";
    CleanCrashFolder();
  }
  void TearDown() override {
    CleanCrashFolder();
    for (const std::wstring& parent : createdParents_) RemoveDirectoryW(parent.c_str());
    Enlist32Test::TearDown();
  }

  // Only what a crash writes there; the folder goes too once it is empty.
  void CleanCrashFolder() {
    DeleteFileW((crashFolder_ + L"\\crash.log").c_str());
    for (const std::wstring& dump : FilesMatching(crashFolder_, L"unp*.mdmp"))
      DeleteFileW((crashFolder_ + L"\\" + dump).c_str());
    RemoveDirectoryW(crashFolder_.c_str());
  }

  uint32_t RegisterCopyOf(const wchar_t* server) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(CrashServer(server), &bytes));
    const std::wstring copy = WriteSignedFile(server, bytes);
    GetSystemTimeAsFileTime(&before_);
    const uint32_t exitCode = RunEnlist(Quoted(copy));
    GetSystemTimeAsFileTime(&after_);
    return exitCode;
  }

  void ExpectReportAndDump() {
    EXPECT_EQ(ReadBytes(crashFolder_ + L"\\crash.log"), CrashLogOf("c0000005", "Minidump saved successfully."));
    const std::vector<std::wstring> dumps = FilesMatching(crashFolder_, L"*.mdmp");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(IsDumpNameBetween(dumps[0], before_, after_)) << dumps[0];
    const std::string dump = ReadBytes(crashFolder_ + L"\\" + dumps[0]);
    EXPECT_GT(dump.size(), 4u);
    EXPECT_EQ(dump.substr(0, 4), "MDMP");
  }

  std::wstring crashFolder_;
  std::vector<std::wstring> createdParents_;  // innermost first
  FILETIME before_{};
  FILETIME after_{};
};

TEST_F(Enlist32CrashTest, CrashInRegistrationLeavesReportAndDump) {
  // Under Wine the default handling after the filter ends the process with
  // the exception code.
  EXPECT_EQ(RegisterCopyOf(L"crash_com_server.dll"), kAccessViolation);
  ExpectReportAndDump();
}

TEST_F(Enlist32CrashTest, LibraryCannotReplaceTheFilter) {
  EXPECT_EQ(RegisterCopyOf(L"crash_com_grabber.dll"), kAccessViolation);
  EXPECT_EQ(ReadBytes(scratch_ + L"\\grab-result.txt"), "null");
  EXPECT_EQ(GetFileAttributesW((scratch_ + L"\\grabber-filter-ran.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  ExpectReportAndDump();
}

// The log folder lies where users may add entries: a link in its place, or
// in crash.log's, must not turn the elevated crash report into a write
// elsewhere. The crash still ends the process with its code.
TEST_F(Enlist32CrashTest, LinkedCrashFolderIsNotWrittenThrough) {
  const std::wstring elsewhere = scratch_ + L"\\elsewhere";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  const std::wstring product = crashFolder_.substr(0, crashFolder_.rfind(L'\\'));
  const int made = SHCreateDirectoryExW(nullptr, product.c_str(), nullptr);
  ASSERT_TRUE(made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) << made;
  ASSERT_TRUE(PointUnixLink(crashFolder_, elsewhere));
  EXPECT_EQ(RegisterCopyOf(L"crash_com_server.dll"), kAccessViolation);
  EXPECT_TRUE(RemoveUnixLink(crashFolder_));
  EXPECT_EQ(std::vector<std::wstring>{}, FilesMatching(elsewhere));
}

TEST_F(Enlist32CrashTest, LinkedCrashLogIsNotAppended) {
  const std::wstring victim = scratch_ + L"\\victim.txt";
  WriteWholeFile(victim, {'k', 'e', 'e', 'p'});
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, crashFolder_.c_str(), nullptr), ERROR_SUCCESS);
  ASSERT_TRUE(PointUnixLink(crashFolder_ + L"\\crash.log", victim));
  EXPECT_EQ(RegisterCopyOf(L"crash_com_server.dll"), kAccessViolation);
  EXPECT_EQ(ReadWholeFileBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(RemoveUnixLink(crashFolder_ + L"\\crash.log"));
}

}  // namespace
