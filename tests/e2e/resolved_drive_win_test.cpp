// The path the loader is given is the pinned file's resolved path, and that
// path's drive is asked about again: a local-looking path can lead through a
// link to another volume, which may be a remote one. Wine reports every drive
// as fixed, so a stand-in gives the drive types.
#include <windows.h>

#include <string>
#include <vector>

#include "signature/signature_verifier_win.h"
#include "tests/e2e/in_process_run_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/unix_link_win.h"

namespace {

std::vector<std::wstring> g_askedRoots;
std::wstring g_remoteRoot;       // the root reported remote, if any
size_t g_remoteFromQuestion = 0;  // from this question on (1-based) every root is remote; 0: never

UINT WINAPI DriveTypeStandIn(const wchar_t* root) {
  g_askedRoots.push_back(root ? root : L"(null)");
  if (g_remoteFromQuestion != 0 && g_askedRoots.size() >= g_remoteFromQuestion) return DRIVE_REMOTE;
  return root && g_remoteRoot == root ? DRIVE_REMOTE : DRIVE_FIXED;
}

// scratch\via: a link to a folder of the build tree, which Wine serves from
// another drive than the scratch folder's; the signed server lies there.
class ResolvedDriveTest : public InProcessRunTest {
 protected:
  void SetUp() override {
    InProcessRunTest::SetUp();
    seams_.getDriveType = DriveTypeStandIn;
    elsewhere_ = BuildTreePath(L"tests/e2e/resolved-drive-" + std::to_wstring(GetCurrentProcessId()));
    RemoveTree(elsewhere_);
    ASSERT_TRUE(CreateDirectoryW(elsewhere_.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CopyFileW(PrepareLibrary(L"testcom_ok.dll").c_str(), (elsewhere_ + L"\\x.dll").c_str(), FALSE));
    ASSERT_TRUE(PointUnixLink(Via(), elsewhere_));
  }
  void TearDown() override {
    EXPECT_TRUE(RemoveUnixLink(Via()));
    RemoveTree(elsewhere_);
    Unregister(TEST_SERVER_OK_CLSID);
    InProcessRunTest::TearDown();
  }
  std::wstring Via() const { return scratch_ + L"\\via"; }

  std::wstring elsewhere_;
};

TEST_F(ResolvedDriveTest, TheResolvedPathsDriveIsCheckedToo) {
  const std::wstring givenRoot = scratch_.substr(0, 3);
  const std::wstring resolvedRoot = elsewhere_.substr(0, 3);
  ASSERT_NE(givenRoot, resolvedRoot) << "the link must lead to another drive";
  static const struct {
    const char* name;
    bool throughLink;
    bool resolvedDriveRemote;   // the stand-in names the link target's drive remote
    size_t remoteFromQuestion;  // or answers remote from this question on
    uint32_t status;
  } kCases[] = {
      {"a link to a local drive", true, false, 0, 0},
      {"a link to a remote drive", true, true, 0, EXIT_SIGNATURE_REJECTED},
      {"no link, the second answer remote", false, false, 2, EXIT_SIGNATURE_REJECTED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Unregister(TEST_SERVER_OK_CLSID);
    g_askedRoots.clear();
    g_remoteRoot = c.resolvedDriveRemote ? resolvedRoot : std::wstring();
    g_remoteFromQuestion = c.remoteFromQuestion;
    const std::wstring library = c.throughLink ? Via() + L"\\x.dll" : scratch_ + L"\\testcom_ok.dll";
    MarkLogStart();
    EXPECT_EQ(c.status, RunInProcess(Quoted(library)));
    EXPECT_EQ(c.status == 0, IsRegistered(TEST_SERVER_OK_CLSID));
    // The path as given, then the path the loader would get.
    const std::vector<std::wstring> asked = {givenRoot, c.throughLink ? resolvedRoot : givenRoot};
    EXPECT_EQ(asked, g_askedRoots);
    const std::vector<std::wstring> refusal = {Line(L"error  ", L"Unable to verify file signature.")};
    EXPECT_EQ(c.status == 0 ? std::vector<std::wstring>{} : refusal, NewLinesAfterStartup());
  }
}

}  // namespace
