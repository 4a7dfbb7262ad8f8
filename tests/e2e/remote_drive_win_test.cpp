// A library on a drive that the system reports as remote is refused like one
// named by a network path. Wine reports every drive as fixed, so the drive
// type comes from a stand-in that names the scratch folder's drive remote.
#include <windows.h>

#include <string>
#include <vector>

#include "signature/signature_verifier_win.h"
#include "tests/e2e/in_process_run_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"

namespace {

std::vector<std::wstring> g_askedRoots;
UINT g_answer = DRIVE_FIXED;

UINT WINAPI DriveTypeStandIn(const wchar_t* root) {
  g_askedRoots.push_back(root ? root : L"(null)");
  return g_answer;
}

class RemoteDriveTest : public InProcessRunTest {
 protected:
  void SetUp() override {
    InProcessRunTest::SetUp();
    g_askedRoots.clear();
    seams_.getDriveType = DriveTypeStandIn;
  }
  void TearDown() override {
    Unregister(TEST_SERVER_OK_CLSID);
    InProcessRunTest::TearDown();
  }
};

TEST_F(RemoteDriveTest, OnlyALocalDriveIsTrusted) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  const std::wstring root = library.substr(0, 3);
  static const struct {
    UINT driveType;
    uint32_t status;
  } kCases[] = {
      {DRIVE_REMOTE, EXIT_SIGNATURE_REJECTED},
      {DRIVE_FIXED, 0},
      {DRIVE_REMOVABLE, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.driveType);
    g_answer = c.driveType;
    g_askedRoots.clear();
    MarkLogStart();
    EXPECT_EQ(c.status, RunInProcess(Quoted(library)));
    EXPECT_EQ(c.status == 0, IsRegistered(TEST_SERVER_OK_CLSID));
    // Asked before the file is opened, then again for the path the loader gets.
    ASSERT_FALSE(g_askedRoots.empty());
    EXPECT_EQ(root, g_askedRoots.front());
    const std::vector<std::wstring> refusal = {Line(L"error  ", L"Unable to verify file signature.")};
    EXPECT_EQ(c.status == 0 ? std::vector<std::wstring>{} : refusal, NewLinesAfterStartup());
    Unregister(TEST_SERVER_OK_CLSID);
  }
}

}  // namespace
