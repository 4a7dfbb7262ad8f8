// The library Enlist32.exe registers runs elevated: when users other than
// administrators can change it or the folder it lies in (whatever links led
// there), the run ends with 40961 before anything is loaded, and the log
// names the place. Wine reads a Unix mode with write for others as Everyone's
// write access, so these are real folders and files, not stand-ins.
#include <windows.h>

#include <string>
#include <vector>

#include "signature/signature_verifier_win.h"
#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/test_registry_key_win.h"
#include "tests/support/unix_link_win.h"
#include "tools/kpxsign/file_bytes.h"

namespace {

class LibraryTrustTest : public Enlist32Test {
 protected:
  void SetUp() override {
    Enlist32Test::SetUp();
    ASSERT_TRUE(setupLog_.setString(L"SetupLog", LogPath()));
  }
  void TearDown() override {
    Unregister(TEST_SERVER_OK_CLSID);
    Enlist32Test::TearDown();
  }

  std::wstring LogPath() const { return scratch_ + L"\\setup.log"; }

  // The signed test server in a new folder of the scratch folder.
  std::wstring SignedServerIn(const std::wstring& folder) {
    EXPECT_TRUE(CreateDirectoryW((scratch_ + L"\\" + folder).c_str(), nullptr));
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"), &bytes));
    return WriteSignedFile(folder + L"\\testcom_ok.dll", bytes);
  }

  bool LogHas(const std::wstring& text) const {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(LogPath(), &bytes) || bytes.size() < 2) return false;
    const std::wstring log(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    return log.find(text) != std::wstring::npos;
  }

  static std::wstring Refusal(const std::wstring& place) {
    return L"Unable to trust the dynamic linking library: \"" + place +
           L"\" can be changed by users other than administrators.";
  }

  TestRegistryKey setupLog_{L"Software\\TARVO Software\\Tarvo"};
};

TEST_F(LibraryTrustTest, FileOrFolderOthersMayChangeIsRefusedBeforeLoading) {
  const std::wstring library = SignedServerIn(L"lib");
  const std::wstring folder = scratch_ + L"\\lib";
  for (const std::wstring& place : {folder, library}) {
    SCOPED_TRACE(testing::PrintToString(place));
    ASSERT_TRUE(ChangeUnixMode(place, L"o+w"));
    EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(library)));
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
    EXPECT_TRUE(LogHas(Refusal(place)));
    ASSERT_TRUE(ChangeUnixMode(place, L"o-w"));
  }
  // The same file, once only administrators can change it again, registers.
  EXPECT_EQ(0u, RunEnlist(Quoted(library)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

// A link is no fault in itself: the folder judged is the one it leads to.
TEST_F(LibraryTrustTest, FolderReachedThroughALinkIsJudgedWhereItLies) {
  const std::wstring library = SignedServerIn(L"real");
  const std::wstring real = scratch_ + L"\\real";
  const std::wstring link = scratch_ + L"\\link";
  ASSERT_TRUE(PointUnixLink(link, real));
  const std::wstring throughLink = link + L"\\testcom_ok.dll";
  ASSERT_TRUE(ChangeUnixMode(real, L"o+w"));
  EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(throughLink)));
  EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
  EXPECT_TRUE(LogHas(Refusal(real)));
  ASSERT_TRUE(ChangeUnixMode(real, L"o-w"));
  EXPECT_EQ(0u, RunEnlist(Quoted(throughLink)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
  EXPECT_TRUE(RemoveUnixLink(link));
}

// Folders an installer really uses pass: a name outside ASCII, and the
// test's own folders under the system temp folder.
TEST_F(LibraryTrustTest, OrdinaryInstallFoldersPass) {
  const std::wstring library = SignedServerIn(L"Programme \u00e9t\u00e9 \u4e2d\u6587");
  EXPECT_EQ(0u, RunEnlist(Quoted(library)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

}  // namespace
