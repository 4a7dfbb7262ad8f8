// Only libraries whose embedded signature verifies are loaded.
#include <windows.h>

#include "signature/signature_verifier_win.h"
#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/unix_link_win.h"
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/sign_bytes.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

class SignatureTest : public Enlist32Test {
 protected:
  void TearDown() override {
    Unregister(TEST_SERVER_OK_CLSID);
    Enlist32Test::TearDown();
  }
};

TEST_F(SignatureTest, RefusedLibrariesAreNeverLoaded) {
  const std::wstring good = PrepareLibrary(L"testcom_ok.dll");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWholeFile(good, &bytes));
  bytes[bytes.size() / 2] ^= 0x01;
  std::string error;
  const std::wstring changed = scratch_ + L"\\changed.dll";
  ASSERT_TRUE(WriteFileAtomically(changed, bytes, true, &error));
  const std::wstring unsignedCopy = scratch_ + L"\\unsigned.dll";
  ASSERT_TRUE(MoveFileW(PrepareUnsignedLibrary(L"testcom_ok.dll").c_str(), unsignedCopy.c_str()));
  PrepareLibrary(L"testcom_ok.dll");

  for (const std::wstring& library : {changed, unsignedCopy}) {
    SCOPED_TRACE(testing::PrintToString(library));
    EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(library)));
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
  }
  EXPECT_EQ(0u, RunEnlist(Quoted(good)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

TEST_F(SignatureTest, VerifiedFileCannotBeReplacedUntilUnloaded) {
  // The server tries to open its own file for writing and to rename it while
  // its DllRegisterServer runs; S_OK means both were refused.
  const std::wstring probe = PrepareLibrary(L"testcom_probe.dll");
  EXPECT_EQ(0u, RunEnlist(Quoted(probe)));
  // Once the run is over the file is free again.
  HANDLE writer = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, writer);
  CloseHandle(writer);
}

// The text-v1 digest drops every byte outside 0x20-0x7F: over a PE image it
// would leave the code unsigned. The gate refuses such a file although the
// signature is good, and the signing tool's verdict is the same, down to a
// signed area of exactly "MZ".
TEST_F(SignatureTest, TextV1OverAPeImageIsRefusedByBothTools) {
  std::vector<uint8_t> image;
  ASSERT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"), &image));
  DsaPrivateKey key;
  ASSERT_TRUE(GetDevelopmentKey(2, &key));
  const struct {
    const char* name;
    std::vector<uint8_t> signedArea;
  } kCases[] = {
      {"a whole PE image", image},
      {"exactly MZ", {'M', 'Z'}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Unregister(TEST_SERVER_OK_CLSID);
    std::vector<uint8_t> signedImage;
    std::string error;
    ASSERT_TRUE(SignBytes(c.signedArea, SignatureKind::TextV1, key, &signedImage, &error)) << error;
    const std::wstring library = scratch_ + L"\\textv1.dll";
    ASSERT_TRUE(WriteFileAtomically(library, signedImage, false, &error)) << error;

    EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(library)));
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
    const ChildResult verify =
        RunChild(Quoted(BuildTreePath(L"tools/kpxsign/kpxsign.exe")) + L" verify " + Quoted(library), scratch_);
    EXPECT_TRUE(verify.finished);
    EXPECT_EQ(1u, verify.exitCode);
  }
}

// Wine serves \\server\share\... from the folder linked at
// dosdevices\unc\server\share in its prefix: here, the scratch folder.
class NetworkPathTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    const std::wstring unc = BuildTreePath(L"wine/dosdevices/unc");
    CreateDirectoryW(unc.c_str(), nullptr);
    CreateDirectoryW((unc + L"\\enlist32srv").c_str(), nullptr);
    share_ = unc + L"\\enlist32srv\\share";
    ASSERT_TRUE(PointUnixLink(share_, scratch_));
  }
  void TearDown() override {
    EXPECT_TRUE(RemoveUnixLink(share_));
    SignatureTest::TearDown();
  }
  std::wstring share_;
};

// The check and the loader each read the file; a server may answer the two
// reads differently, and a stream name may reach other data than the file's.
// Such paths are refused before anything opens them.
TEST_F(NetworkPathTest, NetworkAndStreamPathsAreRefused) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  const std::wstring unc = L"\\\\enlist32srv\\share\\testcom_ok.dll";
  // The share does reach the signed file: the refusal is the path's alone.
  ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(unc.c_str()));
  const std::wstring kRefused[] = {
      unc,
      L"\\\\?\\UNC\\enlist32srv\\share\\testcom_ok.dll",
      L"\\\\?\\GLOBALROOT\\Device\\Mup\\enlist32srv\\share\\testcom_ok.dll",
      library + L":stream",
      library + L"::$DATA",
      L"testcom_ok.dll:x",
  };
  for (const std::wstring& path : kRefused) {
    SCOPED_TRACE(testing::PrintToString(path));
    // Each row from a fresh copy and no registration: a path wrongly taken
    // by one row leaves nothing that fails the rows after it.
    Unregister(TEST_SERVER_OK_CLSID);
    PrepareLibrary(L"testcom_ok.dll");
    EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(path)));
    EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
  }
  Unregister(TEST_SERVER_OK_CLSID);
  PrepareLibrary(L"testcom_ok.dll");
  EXPECT_EQ(0u, RunEnlist(Quoted(library)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

// A 32-bit process that names a file in the system folder loads it from the
// folder the system redirects it to; the check must read that same file.
class RedirectionTest : public SignatureTest {
 protected:
  void SetUp() override {
    SignatureTest::SetUp();
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    systemPath_ = std::wstring(system) + L"\\enlist32-redirect-test.dll";
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    nativePath_ = std::wstring(windows) + L"\\Sysnative\\enlist32-redirect-test.dll";
  }
  void TearDown() override {
    DeleteFileW(systemPath_.c_str());
    DeleteFileW(nativePath_.c_str());
    SignatureTest::TearDown();
  }
  // Places `loaded` where this process's loader finds the system-folder name
  // and `native` in the native system folder under the same name.
  void Place(const std::wstring& loaded, const std::wstring& native) {
    ASSERT_TRUE(CopyFileW(loaded.c_str(), systemPath_.c_str(), FALSE)) << GetLastError();
    ASSERT_TRUE(CopyFileW(native.c_str(), nativePath_.c_str(), FALSE)) << GetLastError();
  }
  std::wstring systemPath_;
  std::wstring nativePath_;
};

TEST_F(RedirectionTest, ChecksTheFileTheLoaderLoads) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  if (!wow64) GTEST_SKIP() << "no file-system redirection in this process";
  const std::wstring signedLibrary = PrepareLibrary(L"testcom_ok.dll");
  const std::wstring unsignedLibrary = PrepareUnsignedLibrary(L"testcom_efail.dll");

  Place(signedLibrary, unsignedLibrary);
  EXPECT_EQ(0u, RunEnlist(Quoted(systemPath_)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
  Unregister(TEST_SERVER_OK_CLSID);

  Place(unsignedLibrary, signedLibrary);
  EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(Quoted(systemPath_)));
  EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
}

}  // namespace
