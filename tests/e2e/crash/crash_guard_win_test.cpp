// Crash paths of the guard, each in a child process: the test checks the exit
// status and the files the child left in its scratch folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "tests/e2e/crash/crash_files_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/test_registry_key_win.h"
#include "tests/support/unix_link_win.h"

namespace {

constexpr uint32_t kChildTimeoutMs = 20000;
constexpr uint32_t kAccessViolation = 0xC0000005;

class CrashGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"crash-guard");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override { RemoveTree(scratch_); }

  ChildResult RunChildMode(const wchar_t* mode, const std::wstring& program = BuildTreePath(L"tests/e2e/crash/crash_child.exe"),
                           const std::wstring& workingFolder = L"") {
    GetSystemTimeAsFileTime(&before_);
    ChildResult result = RunChild(Quoted(program) + L" " + mode + L" " + Quoted(scratch_), workingFolder,
                                  kChildTimeoutMs);
    GetSystemTimeAsFileTime(&after_);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    return result;
  }

  std::wstring Dumps() const { return scratch_ + L"\\dumps"; }
  std::string CrashLog() const { return ReadBytes(Dumps() + L"\\crash.log"); }

  // The first four bytes of the crash's one dump, which must be longer
  // than that unless it is the stand-in's "FAKE".
  std::string OnlyDumpSignature() {
    const std::vector<std::wstring> dumps = FilesMatching(Dumps(), L"*.mdmp");
    EXPECT_EQ(dumps.size(), 1u);
    if (dumps.size() != 1) return std::string();
    EXPECT_TRUE(IsDumpNameBetween(dumps[0], before_, after_)) << dumps[0];
    const std::string dump = ReadBytes(Dumps() + L"\\" + dumps[0]);
    const std::string signature = dump.substr(0, 4);
    if (signature != "FAKE") {
      EXPECT_GT(dump.size(), 4u);
    }
    return signature;
  }

  uint32_t ChildProcessId() {
    const std::string pid = ReadBytes(scratch_ + L"\\pid.bin");
    uint32_t value = 0;
    if (pid.size() == 4) std::memcpy(&value, pid.data(), 4);
    return value;
  }

  std::wstring scratch_;
  FILETIME before_{};
  FILETIME after_{};
};

TEST_F(CrashGuardTest, CrashWritesReportDumpAndOneDriverRequest) {
  const ChildResult result = RunChildMode(L"report");
  // The filter hands the exception on; Wine's default handling then ends the
  // process with the exception code.
  EXPECT_EQ(result.exitCode, kAccessViolation);
  EXPECT_EQ(CrashLog(), CrashLogOf("c0000005", "Minidump saved successfully."));
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");

  const std::string request = ReadBytes(scratch_ + L"\\request.bin");
  ASSERT_EQ(request.size(), 25u);
  EXPECT_EQ(request.substr(0, 4), "mtps");
  uint32_t pid = 0;
  std::memcpy(&pid, &request[4], 4);
  EXPECT_EQ(pid, ChildProcessId());
  EXPECT_EQ(request[8], 0);
}

TEST_F(CrashGuardTest, SecondCrashOnlyAddsWarning) {
  const ChildResult result = RunChildMode(L"twice");
  EXPECT_EQ(result.exitCode, kAccessViolation);
  EXPECT_EQ(CrashLog(), CrashLogOf("c0000005", "Minidump saved successfully.") +
                            "Warning: Multiple calls to TopLevelExceptionFilter detected.");
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");
}

// The debugging library and the dump lock outlive the install: a filter
// already running finishes its dump.
TEST_F(CrashGuardTest, UninstallDuringDumpLetsTheDumpFinish) {
  const ChildResult result = RunChildMode(L"uninstall-in-dump");
  EXPECT_EQ(result.exitCode, kAccessViolation);
  EXPECT_EQ(CrashLog(), CrashLogOf("c0000005", "Minidump saved successfully."));
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");
}

TEST_F(CrashGuardTest, HeldLoaderLockSkipsTheDump) {
  const ChildResult result = RunChildMode(L"loaderlock");
  EXPECT_EQ(result.exitCode, kAccessViolation);
  const std::string log = CrashLog();
  EXPECT_EQ(log, CrashLogOf("c0000005", "Minidump generation failed with error: 52"));
  EXPECT_TRUE(FilesMatching(Dumps(), L"*.mdmp").empty());
}

TEST_F(CrashGuardTest, ServiceAccountEndsProcessWithExceptionCode) {
  const ChildResult result = RunChildMode(L"service");
  EXPECT_EQ(result.exitCode, 0xE0001234u);
  const std::string log = CrashLog();
  const std::string shutdownLine = "System is shutting down or exception in service, exiting process now.\r\n";
  ASSERT_GT(log.size(), shutdownLine.size());
  EXPECT_EQ(log.substr(log.size() - shutdownLine.size()), shutdownLine);
  EXPECT_NE(log.find("Code=e0001234\r\r\n====================\r\r\nMinidump saved successfully.System"),
            std::string::npos)
      << log;
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");
  // Ended at once: the protection driver hears nothing.
  EXPECT_EQ(GetFileAttributesW((scratch_ + L"\\request.bin").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(CrashGuardTest, NoDebuggingLibraryInstallsNothing) {
  EXPECT_EQ(RunChildMode(L"nodbghelp").exitCode, 0u);
}

TEST_F(CrashGuardTest, SystemVersionFiveZeroInstallsNothing) {
  const std::wstring childDefaults = L"Software\\Wine\\AppDefaults\\crash_child.exe";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, childDefaults.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const wchar_t kVersionFiveZero[] = L"win2k";
  RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(kVersionFiveZero),
                 sizeof(kVersionFiveZero));
  RegCloseKey(key);
  const uint32_t exitCode = RunChildMode(L"noinstall").exitCode;
  RegDeleteTreeW(HKEY_CURRENT_USER, childDefaults.c_str());
  EXPECT_EQ(exitCode, 0u);
  // Without the old version the same checks fail: the guard goes in.
  EXPECT_EQ(RunChildMode(L"noinstall").exitCode, 0x100u | 1 | 2 | 4);
}

TEST_F(CrashGuardTest, FilterApiLockedWhileInstalledAndRestoredAfter) {
  EXPECT_EQ(RunChildMode(L"uninstall").exitCode, 0u);
}

TEST_F(CrashGuardTest, DoubleInitAndDoubleInstallAreReportedAsAssertions) {
  static const struct {
    const wchar_t* mode;
    const char* message;
  } kCases[] = {
      {L"assert-init", "Assertion failed: !initialized, file features\\crashreport\\src\\crashguard\\crashhandler, line 49"},
      {L"assert-install", "Assertion failed: !installed, file features\\crashreport\\src\\crashguard\\crashhandler, line 107"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    // The runtime's assertion report ends the process with status 3.
    EXPECT_EQ(RunChildMode(c.mode).exitCode, 3u);
    EXPECT_NE(ReadBytes(scratch_ + L"\\stderr.txt").find(c.message), std::string::npos);
  }
}

// Wine prefers its own debugging library to a file of that name; the child
// program is told to prefer files, as Windows does.
class DebuggingLibrarySearchTest : public CrashGuardTest {
 protected:
  void SetUp() override {
    CrashGuardTest::SetUp();
    ASSERT_TRUE(overrides_.setString(L"dbghelp", L"native,builtin"));
    PlaceLibrary(L"fake_dbghelp");
  }

  // Puts the stand-in built in that folder of the build tree into the scratch folder.
  void PlaceLibrary(const wchar_t* buildFolder) {
    ASSERT_TRUE(CopyFileW(BuildTreePath(std::wstring(L"tests/e2e/crash/") + buildFolder + L"/dbghelp.dll").c_str(),
                          (scratch_ + L"\\dbghelp.dll").c_str(), FALSE));
  }

  // Names the scratch folder, where the stand-in is, as the product's program folder.
  void MakeScratchTheProgramFolder() { ASSERT_TRUE(product_.setString(L"ProgramFolder", scratch_)); }

  // A copy of the child program in the scratch folder, beside the stand-in.
  std::wstring ChildBesideLibrary() {
    const std::wstring program = scratch_ + L"\\crash_child.exe";
    EXPECT_TRUE(CopyFileW(BuildTreePath(L"tests/e2e/crash/crash_child.exe").c_str(), program.c_str(), FALSE));
    return program;
  }

  TestRegistryKey product_{L"Software\\Tarvo Software\\Tarvo"};
  TestRegistryKey overrides_{L"Software\\Wine\\AppDefaults\\crash_child.exe\\DllOverrides", HKEY_CURRENT_USER};
};

// The product's program folder, named under HKLM where only administrators
// write, supplies the debugging library.
TEST_F(DebuggingLibrarySearchTest, LibraryInTheProgramFolderIsUsed) {
  MakeScratchTheProgramFolder();
  EXPECT_EQ(RunChildMode(L"report").exitCode, kAccessViolation);
  EXPECT_EQ(OnlyDumpSignature(), "FAKE");
}

// A program folder others may change, or a copy there that others may
// change, is passed over: the system's copy writes the dump.
TEST_F(DebuggingLibrarySearchTest, ProgramFolderOthersMayChangeIsPassedOver) {
  MakeScratchTheProgramFolder();
  for (const std::wstring& place : {scratch_, scratch_ + L"\\dbghelp.dll"}) {
    SCOPED_TRACE(testing::PrintToString(place));
    ASSERT_TRUE(ChangeUnixMode(place, L"o+w"));
    EXPECT_EQ(RunChildMode(L"report").exitCode, kAccessViolation);
    EXPECT_EQ(OnlyDumpSignature(), "MDMP");
    RemoveTree(Dumps());
    ASSERT_TRUE(ChangeUnixMode(place, L"o-w"));
  }
  EXPECT_EQ(RunChildMode(L"report").exitCode, kAccessViolation);
  EXPECT_EQ(OnlyDumpSignature(), "FAKE");
}

// Neither the program's own folder (an installer may run it from a folder
// anybody can write to) nor the current directory does: the system's copy
// writes the dump.
TEST_F(DebuggingLibrarySearchTest, LibraryBesideTheProgramOrInTheCurrentDirectoryIsIgnored) {
  EXPECT_EQ(RunChildMode(L"report", ChildBesideLibrary()).exitCode, kAccessViolation);
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");
  RemoveTree(Dumps());
  EXPECT_EQ(RunChildMode(L"report", BuildTreePath(L"tests/e2e/crash/crash_child.exe"), scratch_).exitCode,
            kAccessViolation);
  EXPECT_EQ(OnlyDumpSignature(), "MDMP");
}

// A dump function that faults half-way: the report says so, the partial dump
// is gone, and the filter still notifies the driver and hands the crash on.
TEST_F(DebuggingLibrarySearchTest, FaultingDumpFunctionLeavesOnlyTheErrorLine) {
  PlaceLibrary(L"faulting_dbghelp");
  MakeScratchTheProgramFolder();
  EXPECT_EQ(RunChildMode(L"report").exitCode, kAccessViolation);
  EXPECT_EQ(CrashLog(), "Unhandled exception: Address=10 Code=c0000005\r\r\nERROR: Failed to write minidump.");
  EXPECT_TRUE(FilesMatching(Dumps(), L"*.mdmp").empty());
  EXPECT_EQ(ReadBytes(scratch_ + L"\\request.bin").size(), 25u);
}

}  // namespace
