// The setup-log lines Enlist32.exe writes, checked byte for byte except the
// time and the process and thread ids.
#include <windows.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/unix_link_win.h"

namespace {

const wchar_t kSetupKey[] = L"Software\\TARVO Software\\Tarvo";

// Masks the time and the ids: "[12:34:56] ... [  812:  816]" -> "[hh:mm:ss] ... [pid:tid]".
std::wstring MaskVariableFields(const std::wstring& line) {
  static const std::wregex kTime(L"^\\[\\d\\d:\\d\\d:\\d\\d\\]");
  static const std::wregex kIds(L"\\] \\[ *\\d+: *\\d+\\] ");
  return std::regex_replace(std::regex_replace(line, kTime, L"[hh:mm:ss]"), kIds, L"] [pid:tid] ",
                            std::regex_constants::format_first_only);
}

class LogTest : public Enlist32Test {
 protected:
  void SetUp() override {
    Enlist32Test::SetUp();
    logPath_ = scratch_ + L"\\setup.log";
    SetSetupLog(logPath_);
  }
  void TearDown() override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"SetupLog");
      RegCloseKey(key);
    }
    Enlist32Test::TearDown();
  }

  static void SetSetupLog(const std::wstring& path) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, 0,
                                             KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
    RegSetValueExW(key, L"SetupLog", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

  std::vector<char> ReadLogBytes() const {
    std::ifstream in(std::string(logPath_.begin(), logPath_.end()), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The file's lines after the byte-order mark, each masked, CR LF checked.
  std::vector<std::wstring> ReadMaskedLines() const {
    std::vector<char> bytes = ReadLogBytes();
    EXPECT_GE(bytes.size(), 2u);
    if (bytes.size() < 2) return {};
    EXPECT_EQ('\xFF', bytes[0]);
    EXPECT_EQ('\xFE', bytes[1]);
    EXPECT_EQ(0u, bytes.size() % 2);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
      lines.push_back(MaskVariableFields(text.substr(start, end - start)));
    EXPECT_EQ(text.size(), start) << "the file ends inside a line";
    return lines;
  }

  std::wstring StartupLine(const std::wstring& arguments) const {
    return L"[hh:mm:ss] [info   ] [enlist         ] [pid:tid] Running Enlist32.exe with following command line "
           L"arguments: \"" +
           BuildTreePath(L"registrar/Enlist32.exe") + L"\"" + arguments;
  }

  std::wstring logPath_;
};

TEST_F(LogTest, SuccessfulRunWritesOnlyTheStartupLine) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  ASSERT_EQ(0u, RunEnlist(L"/u " + Quoted(library)));
  EXPECT_EQ(std::vector<std::wstring>{StartupLine(L" /u \"" + library + L"\"")}, ReadMaskedLines());
}

TEST_F(LogTest, EachFailureAddsOneErrorLineAndRunsAppend) {
  PrepareLibrary(L"testcom_nounreg.dll");
  PrepareUnsignedLibrary(L"testcom_ok.dll");
  const std::string text = "not an image";
  WriteSignedFile(L"plain.dll", std::vector<uint8_t>(text.begin(), text.end()));
  const std::wstring overlong(300, L'a');
  const struct {
    std::wstring arguments;
    std::wstring shown;  // the arguments as the start-up line shows them
    std::wstring error;
  } kCases[] = {
      {L"", L"", L"The dynamic linking library is missing from command line!"},
      {overlong, L" \"" + overlong + L"\"", L"Unable to get the full path of the dynamic linking library."},
      {L"testcom_ok.dll", L" \"testcom_ok.dll\"", L"Unable to verify file signature."},
      {L"plain.dll", L" \"plain.dll\"", L"Unable to load dynamic linking library with error 0x      c1"},
      {L"/u testcom_nounreg.dll", L" /u \"testcom_nounreg.dll\"",
       L"Unable to retrieve the pointer to DllUnregisterServer with error 0x      7f!"},
  };
  std::vector<std::wstring> expected;
  for (const auto& c : kCases) {
    RunEnlist(c.arguments);
    expected.push_back(StartupLine(c.shown));
    expected.push_back(L"[hh:mm:ss] [error  ] [enlist         ] [pid:tid] " + c.error);
  }
  // One byte-order mark at the start; the later runs appended after it.
  EXPECT_EQ(expected, ReadMaskedLines());
}

TEST_F(LogTest, MissingLogFolderLeavesNoFileAndTheRunGoesOn) {
  logPath_ = scratch_ + L"\\missing\\setup.log";
  SetSetupLog(logPath_);
  const std::wstring library = PrepareLibrary(L"testcom_efail.dll");
  EXPECT_EQ(static_cast<uint32_t>(E_FAIL), RunEnlist(Quoted(library)));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(logPath_.c_str()));
}

// The log runs elevated and may lie where users can add entries: a link in
// its place (under Wine a Unix link stands for a junction) must not turn the
// run's lines into a write elsewhere. The run itself goes on unchanged.
TEST_F(LogTest, LinkedLogPlacesAreNotWrittenThrough) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  const std::wstring elsewhere = scratch_ + L"\\elsewhere";
  const std::wstring logs = scratch_ + L"\\logs";
  ASSERT_TRUE(CreateDirectoryW(elsewhere.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(logs.c_str(), nullptr));
  const std::vector<uint8_t> victimBytes = {'k', 'e', 'e', 'p'};
  static const struct {
    const char* name;
    const wchar_t* link;    // made in the scratch folder
    const wchar_t* target;  // in `elsewhere`; empty: the folder itself
    const wchar_t* log;     // SetupLog, below the scratch folder
    bool targetExists;
  } kCases[] = {
      {"log file linked to a file elsewhere", L"logs\\setup.log", L"victim.txt", L"logs\\setup.log", true},
      {"log file linked to a missing file", L"logs\\new.log", L"created.log", L"logs\\new.log", false},
      {"log folder linked elsewhere", L"linked", L"", L"linked\\setup.log", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::wstring target = elsewhere + (*c.target ? std::wstring(L"\\") + c.target : std::wstring());
    if (c.targetExists) WriteWholeFile(target, victimBytes);
    const std::wstring link = scratch_ + L"\\" + c.link;
    ASSERT_TRUE(PointUnixLink(link, target));
    SetSetupLog(scratch_ + L"\\" + c.log);
    EXPECT_EQ(0u, RunEnlist(L"/u " + Quoted(library)));
    // Nothing written or created where the link leads.
    if (c.targetExists) {
      EXPECT_EQ(victimBytes, ReadWholeFileBytes(target));
    }
    EXPECT_EQ(std::vector<std::wstring>{}, FilesMatching(elsewhere, L"*.log"));
    EXPECT_TRUE(RemoveUnixLink(link));
    if (c.targetExists) DeleteFileW(target.c_str());
  }
  // The same run with a plain log in the same folder still writes its lines.
  SetSetupLog(logPath_);
  ASSERT_EQ(0u, RunEnlist(L"/u " + Quoted(library)));
  EXPECT_EQ(std::vector<std::wstring>{StartupLine(L" /u \"" + library + L"\"")}, ReadMaskedLines());
}

// A log folder that others may write to is not used; the run goes on.
TEST_F(LogTest, LogFolderOthersMayChangeIsNotWritten) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  const std::wstring open = scratch_ + L"\\open";
  ASSERT_TRUE(CreateDirectoryW(open.c_str(), nullptr));
  ASSERT_TRUE(ChangeUnixMode(open, L"o+w"));
  SetSetupLog(open + L"\\setup.log");
  EXPECT_EQ(0u, RunEnlist(L"/u " + Quoted(library)));
  EXPECT_EQ(std::vector<std::wstring>{}, FilesMatching(open));
}

}  // namespace
