// The driver's failure and teardown rows, the product folder handed to the
// crash guard, and the missing-export status, through stand-ins for the calls
// whose failures cannot be produced on demand.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmnos/cmnos_win.h"
#include "signature/signature_verifier_win.h"
#include "tests/e2e/in_process_run_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"

namespace {

// What the stand-ins answer, and the calls they saw in order. A stand-in that
// is told to succeed calls the real function, so a run that goes on still
// finds the OS support library attached and initialised.
struct StandIns {
  HRESULT comResult = S_OK;
  CmnStatus attachResult = 0;
  CmnStatus initResult = 0;
  CmnStatus freeResult = 0;
  CmnStatus detachResult = 0;
  DWORD freeLibraryError = 0;  // nonzero: FreeLibrary reports this failure
  std::vector<std::wstring> calls;
};
StandIns g_standIns;

HRESULT WINAPI OleInitializeStandIn(LPVOID) {
  g_standIns.calls.push_back(L"OleInitialize");
  return g_standIns.comResult;
}
void WINAPI OleUninitializeStandIn() { g_standIns.calls.push_back(L"OleUninitialize"); }
CmnStatus DllMainStandIn(uint32_t reason) {
  const bool attach = reason == CMNOS_REASON_ATTACH;
  g_standIns.calls.push_back(attach ? L"attach" : L"detach");
  if (attach && g_standIns.attachResult) return g_standIns.attachResult;
  // A detach after a failed attach has nothing of its own to undo.
  if (!attach && g_standIns.attachResult) return g_standIns.detachResult;
  const CmnStatus status = kpxcmnosDllMain(reason);
  return attach ? status : (g_standIns.detachResult ? g_standIns.detachResult : status);
}
CmnStatus InitStandIn() {
  g_standIns.calls.push_back(L"cmnisInit");
  return g_standIns.initResult ? g_standIns.initResult : cmnisInit();
}
CmnStatus FreeStandIn() {
  g_standIns.calls.push_back(L"cmnosFree");
  const CmnStatus status = g_standIns.initResult ? 0 : cmnosFree();
  return g_standIns.freeResult ? g_standIns.freeResult : status;
}
BOOL WINAPI FreeLibraryStandIn(HMODULE module) {
  g_standIns.calls.push_back(L"FreeLibrary");
  const BOOL freed = FreeLibrary(module);
  if (!g_standIns.freeLibraryError) return freed;
  SetLastError(g_standIns.freeLibraryError);
  return FALSE;
}

class DriverRowsTest : public InProcessRunTest {
 protected:
  void SetUp() override {
    InProcessRunTest::SetUp();
    g_standIns = StandIns();
    seams_.oleInitialize = OleInitializeStandIn;
    seams_.oleUninitialize = OleUninitializeStandIn;
    seams_.dllMain = DllMainStandIn;
    seams_.init = InitStandIn;
    seams_.free = FreeStandIn;
    seams_.freeLibrary = FreeLibraryStandIn;
  }
  void TearDown() override {
    Unregister(TEST_SERVER_OK_CLSID);
    InProcessRunTest::TearDown();
  }
};

TEST_F(DriverRowsTest, ForwardFailuresEndWithTheirStatusAndTearDownWhatStarted) {
  const std::wstring library = Quoted(PrepareLibrary(L"testcom_ok.dll"));
  static const struct {
    const char* name;
    HRESULT comResult;
    CmnStatus attachResult;
    CmnStatus initResult;
    uint32_t status;
    const wchar_t* error;
    std::vector<std::wstring> calls;
  } kCases[] = {
      {"COM fails: no OleUninitialize, nothing attached", E_OUTOFMEMORY, 0, 0, 0x8007000E,
       L"Unable to initialize the COM library with error 0x8007000e.", {L"OleInitialize"}},
      {"attach fails: detach still runs, no init and no free", S_OK, 8, 0, 8,
       L"Unable to initialize kpxCmnIS library with error 0x       8 in kpxcmnosDllMain!",
       {L"OleInitialize", L"attach", L"detach", L"OleUninitialize"}},
      {"init fails: cmnosFree still runs", S_FALSE, 0, 42006, 42006,
       L"Unable to initialize kpxCmnIS library with error 0x    a416 in cmnisInit!",
       {L"OleInitialize", L"attach", L"cmnisInit", L"cmnosFree", L"detach", L"OleUninitialize"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_standIns = StandIns();
    g_standIns.comResult = c.comResult;
    g_standIns.attachResult = c.attachResult;
    g_standIns.initResult = c.initResult;
    MarkLogStart();
    EXPECT_EQ(c.status, RunInProcess(library));
    EXPECT_EQ(c.calls, g_standIns.calls);
    EXPECT_EQ(std::vector<std::wstring>{Line(L"error  ", c.error)}, NewLinesAfterStartup());
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
  }
}

TEST_F(DriverRowsTest, TeardownWarningsLeaveTheStatusUnchanged) {
  PrepareLibrary(L"testcom_ok.dll");
  PrepareLibrary(L"testcom_efail.dll");
  PrepareUnsignedLibrary(L"testcom_nounreg.dll");
  static const struct {
    const wchar_t* library;
    uint32_t status;
    bool loaded;
  } kCases[] = {
      {L"testcom_ok.dll", 0, true},
      {L"testcom_efail.dll", static_cast<uint32_t>(E_FAIL), true},
      {L"testcom_nounreg.dll", EXIT_SIGNATURE_REJECTED, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.library));
    g_standIns = StandIns();
    g_standIns.freeLibraryError = ERROR_INVALID_HANDLE;
    g_standIns.freeResult = 5;
    g_standIns.detachResult = 42057;
    MarkLogStart();
    EXPECT_EQ(c.status, RunInProcess(Quoted(scratch_ + L"\\" + c.library)));
    std::vector<std::wstring> expected;
    if (!c.loaded) expected.push_back(Line(L"error  ", L"Unable to verify file signature."));
    if (c.loaded)
      expected.push_back(Line(L"warning", L"Unable to free the dynamic linking library with error 0x00000006!"));
    expected.push_back(Line(L"warning", L"A call to cmnosFree failed with error 0x       5!"));
    expected.push_back(Line(L"warning", L"Unable to detach from kpxCmnOS with error 0x    a449!"));
    EXPECT_EQ(expected, NewLinesAfterStartup());
    EXPECT_EQ(c.loaded, std::count(g_standIns.calls.begin(), g_standIns.calls.end(), L"FreeLibrary") == 1);
  }
}

TEST_F(InProcessRunTest, MissingExportEndsWithTheLookupError) {
  const struct {
    std::wstring arguments;
    const wchar_t* error;
  } kCases[] = {
      {Quoted(PrepareLibrary(L"testcom_noreg.dll")),
       L"Unable to retrieve the pointer to DllRegisterServer with error 0x      7f!"},
      {L"/u " + Quoted(PrepareLibrary(L"testcom_nounreg.dll")),
       L"Unable to retrieve the pointer to DllUnregisterServer with error 0x      7f!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    MarkLogStart();
    EXPECT_EQ(static_cast<uint32_t>(ERROR_PROC_NOT_FOUND), RunInProcess(c.arguments));
    EXPECT_EQ(std::vector<std::wstring>{Line(L"error  ", c.error)}, NewLinesAfterStartup());
  }
  Unregister(TEST_SERVER_NOREG_CLSID);
  Unregister(TEST_SERVER_NOUNREG_CLSID);
}

// The product folder the crash guard is given, from a stand-in for the shell.
std::wstring g_commonAppData;
BOOL g_folderAnswer = TRUE;
std::wstring g_crashFolder;

BOOL WINAPI SpecialFolderStandIn(HWND, LPWSTR path, int folder, BOOL create) {
  if (folder != CSIDL_COMMON_APPDATA || create) return FALSE;
  g_commonAppData.copy(path, 519);
  path[std::min<size_t>(g_commonAppData.size(), 519)] = L'\0';
  return g_folderAnswer;
}
bool CrashGuardRecorder(std::wstring folder) {
  g_crashFolder = folder;
  return true;
}

TEST_F(InProcessRunTest, CrashFolderIsTheProductFolderCutTo260PlusLog) {
  seams_.getSpecialFolderPath = SpecialFolderStandIn;
  seams_.initCrashGuard = CrashGuardRecorder;
  const std::wstring kProduct = L"\\TARVO Software\\Tarvo";  // 21 characters
  static constexpr struct {
    size_t length;   // of the common application-data path
    BOOL answer;
    size_t productFolderLength;  // 0: the folder is empty
  } kCases[] = {
      {20, TRUE, 41},   {236, TRUE, 257}, {239, TRUE, 260}, {240, TRUE, 260},
      {300, TRUE, 260}, {519, TRUE, 260}, {20, FALSE, 0},   {20, 2, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " characters, answer " << c.answer);
    g_commonAppData = L"C:\\" + std::wstring(c.length - 3, L'd');
    g_folderAnswer = c.answer;
    g_crashFolder = L"not called";
    EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), RunInProcess(L""));
    EXPECT_EQ((g_commonAppData + kProduct).substr(0, c.productFolderLength) + L"\\log", g_crashFolder);
  }
}

// A log write that fails (the log file is a full device) leaves its own error
// code behind; the run still ends with the lookup's 127.
TEST_F(Enlist32Test, MissingExportEndsWith127WhenTheLogWriteFails) {
  HANDLE full = CreateFileW(L"Z:\\dev\\full", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  DWORD written = 0;
  const bool writeFails = full != INVALID_HANDLE_VALUE && !WriteFile(full, "ab", 2, &written, nullptr);
  if (full != INVALID_HANDLE_VALUE) CloseHandle(full);
  if (!writeFails) GTEST_SKIP() << "no full device";

  PrepareLibrary(L"testcom_noreg.dll");
  PrepareLibrary(L"testcom_nounreg.dll");
  SetSetupLog(L"Z:\\dev\\full");
  EXPECT_EQ(static_cast<uint32_t>(ERROR_PROC_NOT_FOUND), RunEnlist(L"testcom_noreg.dll"));
  EXPECT_EQ(static_cast<uint32_t>(ERROR_PROC_NOT_FOUND), RunEnlist(L"/u testcom_nounreg.dll"));
  SetSetupLog(InProcessLogPath());
  Unregister(TEST_SERVER_NOREG_CLSID);
  Unregister(TEST_SERVER_NOUNREG_CLSID);
}

}  // namespace
