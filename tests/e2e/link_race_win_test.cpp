// A folder on the library's path is a link that is re-pointed in the middle of
// a run, from the signed library's folder to one holding another library. The
// library that is loaded must be the one that was checked, or none at all.
#include <windows.h>

#include <string>

#include "cmnos/files/file_identity_win.h"
#include "cmnos/scoped_handle_win.h"
#include "signature/signature_verifier_win.h"
#include "tests/e2e/in_process_run_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/file_fixtures_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/unix_link_win.h"
#include "tools/kpxsign/file_bytes.h"

namespace {

std::wstring RegisteredPath(const wchar_t* clsid) {
  wchar_t value[1024] = {};
  DWORD size = sizeof(value) - sizeof(wchar_t);
  const std::wstring subkey = std::wstring(L"CLSID\\") + clsid + L"\\InprocServer32";
  if (RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::wstring();
  return value;
}

// signed\x.dll: the signed server that registers TEST_SERVER_OK_CLSID.
// unsigned\x.dll: an unsigned server that registers TEST_SERVER_NOUNREG_CLSID.
// other\x.dll: that second server, signed; a file other than the pinned one.
// stage: a link to signed\, the folder the command line names.
class LinkRaceTest : public InProcessRunTest {
 protected:
  void SetUp() override {
    InProcessRunTest::SetUp();
    for (const wchar_t* folder : {L"signed", L"unsigned", L"other"})
      ASSERT_TRUE(CreateDirectoryW(Folder(folder).c_str(), nullptr));
    std::vector<uint8_t> ok, nounreg;
    ASSERT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"), &ok));
    ASSERT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/testcom_nounreg.dll"), &nounreg));
    WriteSignedFile(L"signed\\x.dll", ok);
    WriteSignedFile(L"other\\x.dll", nounreg);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(Folder(L"unsigned") + L"\\x.dll", nounreg, true, &error)) << error;
    ASSERT_TRUE(PointUnixLink(Stage(), Folder(L"signed")));
    ASSERT_EQ(FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesW(Stage().c_str()));
  }
  void TearDown() override {
    EXPECT_TRUE(RemoveUnixLink(Stage()));
    Unregister(TEST_SERVER_OK_CLSID);
    Unregister(TEST_SERVER_NOUNREG_CLSID);
    InProcessRunTest::TearDown();
  }

  std::wstring Folder(const wchar_t* name) const { return scratch_ + L"\\" + name; }
  std::wstring Stage() const { return Folder(L"stage"); }
  std::wstring StagedLibrary() const { return Stage() + L"\\x.dll"; }

  // Re-points the stage link when the hook runs.
  std::function<void()> RepointStageTo(const wchar_t* folder) {
    const std::wstring target = Folder(folder);
    return [this, target] { ASSERT_TRUE(PointUnixLink(Stage(), target)); };
  }

  void ExpectRefusedAndNothingRegistered(uint32_t status) {
    EXPECT_EQ(EXIT_SIGNATURE_REJECTED, status);
    EXPECT_FALSE(IsRegistered(TEST_SERVER_NOUNREG_CLSID)) << "the other library ran";
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
    EXPECT_EQ(std::vector<std::wstring>{Line(L"error  ", L"Unable to verify file signature.")},
              NewLinesAfterStartup());
  }
};

TEST_F(LinkRaceTest, LinkRepointedBetweenCheckAndLoadLoadsNothing) {
  seams_.beforeLoad = RepointStageTo(L"unsigned");
  ExpectRefusedAndNothingRegistered(RunInProcess(Quoted(StagedLibrary())));
}

TEST_F(LinkRaceTest, LinkRepointedBeforeTheCheckReachesAnotherFileAndIsRefused) {
  // The file reached now carries a valid signature of its own, but it is not
  // the file held open since before the check.
  seams_.afterPin = RepointStageTo(L"other");
  ExpectRefusedAndNothingRegistered(RunInProcess(Quoted(StagedLibrary())));
}

TEST_F(LinkRaceTest, LinkThatStaysRegistersUnderTheOrdinaryResolvedPath) {
  EXPECT_EQ(0u, RunInProcess(Quoted(StagedLibrary())));
  EXPECT_TRUE(NewLinesAfterStartup().empty());
  // The registration wrote the loaded module's file name: the file behind the
  // link, in the ordinary form without the long-path prefix.
  const std::wstring registered = RegisteredPath(TEST_SERVER_OK_CLSID);
  ASSERT_FALSE(registered.empty());
  EXPECT_NE(0, registered.compare(0, 4, L"\\\\?\\")) << testing::PrintToString(registered);
  EXPECT_EQ(std::wstring::npos, registered.find(L"\\stage\\")) << testing::PrintToString(registered);
  EXPECT_TRUE(IdentityOf(registered) == IdentityOf(Folder(L"signed") + L"\\x.dll"));
}

}  // namespace
