#include "tests/e2e/in_process_run_win.h"

#include <windows.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "registrar/registrar_main_win.h"
#include "tests/support/test_paths_win.h"

namespace {

const wchar_t kSetupKey[] = L"Software\\TARVO Software\\Tarvo";

void SetSetupLogValue(const std::wstring* path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSetupKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  if (path)
    RegSetValueExW(key, L"SetupLog", 0, REG_SZ, reinterpret_cast<const BYTE*>(path->c_str()),
                   static_cast<DWORD>((path->size() + 1) * sizeof(wchar_t)));
  else
    RegDeleteValueW(key, L"SetupLog");
  RegCloseKey(key);
}

class InProcessLogEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    folder_ = MakeScratchFolder(L"registrar-in-process");
    InProcessLogPathRef() = folder_ + L"\\setup.log";
    SetSetupLogValue(&InProcessLogPathRef());
  }
  void TearDown() override {
    SetSetupLogValue(nullptr);
    RemoveTree(folder_);
  }
  static std::wstring& InProcessLogPathRef() {
    static std::wstring path;
    return path;
  }

 private:
  std::wstring folder_;
};

testing::Environment* const kLogEnvironment = testing::AddGlobalTestEnvironment(new InProcessLogEnvironment);

std::wstring ReadLogText() {
  const std::wstring path = InProcessLogPath();
  std::ifstream in(std::string(path.begin(), path.end()), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2) return std::wstring();
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

std::wstring MaskVariableFields(const std::wstring& line) {
  static const std::wregex kTime(L"^\\[\\d\\d:\\d\\d:\\d\\d\\]");
  static const std::wregex kIds(L"\\] \\[ *\\d+: *\\d+\\] ");
  return std::regex_replace(std::regex_replace(line, kTime, L"[hh:mm:ss]"), kIds, L"] [pid:tid] ",
                            std::regex_constants::format_first_only);
}

}  // namespace

std::wstring InProcessLogPath() { return InProcessLogEnvironment::InProcessLogPathRef(); }

void SetSetupLog(const std::wstring& path) { SetSetupLogValue(&path); }

void InProcessRunTest::SetUp() {
  Enlist32Test::SetUp();
  MarkLogStart();
}

void InProcessRunTest::MarkLogStart() { logStart_ = ReadLogText().size(); }

uint32_t InProcessRunTest::RunInProcess(const std::wstring& arguments) {
  // No separator without arguments: a trailing blank would be an empty library name.
  const std::wstring commandLine = L"\"Enlist32.exe\"" + (arguments.empty() ? L"" : L" " + arguments);
  seams_.commandLine = commandLine.c_str();
  const uint32_t status = RegistrarMain(seams_);
  seams_.commandLine = nullptr;
  return status;
}

std::vector<std::wstring> InProcessRunTest::NewLogLines() const {
  const std::wstring text = ReadLogText();
  std::vector<std::wstring> lines;
  size_t start = std::min(logStart_, text.size());
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(MaskVariableFields(text.substr(start, end - start)));
  return lines;
}

std::vector<std::wstring> InProcessRunTest::NewLinesAfterStartup() const {
  std::vector<std::wstring> lines = NewLogLines();
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) {
    EXPECT_NE(std::wstring::npos, lines.front().find(L"Running Enlist32.exe with following command line arguments"));
    lines.erase(lines.begin());
  }
  return lines;
}

std::wstring InProcessRunTest::Line(const wchar_t* level, const std::wstring& message) {
  return std::wstring(L"[hh:mm:ss] [") + level + L"] [enlist         ] [pid:tid] " + message;
}
