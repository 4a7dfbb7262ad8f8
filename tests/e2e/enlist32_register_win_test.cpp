// Registration and unregistration through the real executable under Wine.
#include <windows.h>


#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/child_process_win.h"
#include "signature/signature_verifier_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"

namespace {

class RegisterTest : public Enlist32Test {
 protected:
  void SetUp() override {
    Enlist32Test::SetUp();
    Unregister(TEST_SERVER_OK_CLSID);
    library_ = PrepareLibrary(L"testcom_ok.dll");
  }
  void TearDown() override {
    Unregister(TEST_SERVER_OK_CLSID);
    Enlist32Test::TearDown();
  }
  std::wstring library_;
};

TEST_F(RegisterTest, RegistersThenUnregisters) {
  EXPECT_EQ(0u, RunEnlist(Quoted(library_)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
  EXPECT_EQ(0u, RunEnlist(L"/u " + Quoted(library_)));
  EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
}

TEST_F(RegisterTest, SwitchDecidesWhichExportRuns) {
  static const struct {
    const wchar_t* before;
    const wchar_t* after;
    bool registeredAfterwards;
  } kCases[] = {
      {L"", L"", true},
      {L"/u ", L"", false},
      {L"", L" /u", false},
      {L"/U ", L"", false},
      {L"", L" /U", false},
      {L"/u:anything ", L"", false},
      {L"/Unregister ", L"", true},  // only the exact names U and u select unregistration
      {L"/s /x:1 ", L"", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "switches: '" << testing::PrintToString(std::wstring(c.before)) << "' '"
                                    << testing::PrintToString(std::wstring(c.after)) << "'");
    // Start from the opposite state so each run must change it.
    if (c.registeredAfterwards)
      Unregister(TEST_SERVER_OK_CLSID);
    else
      ASSERT_EQ(0u, RunEnlist(Quoted(library_)));
    EXPECT_EQ(0u, RunEnlist(c.before + Quoted(library_) + c.after));
    EXPECT_EQ(c.registeredAfterwards, IsRegistered(TEST_SERVER_OK_CLSID));
  }
}

TEST_F(RegisterTest, OnlyTheFirstLibraryNameCounts) {
  const std::wstring other = PrepareLibrary(L"testcom_efail.dll");
  EXPECT_EQ(0u, RunEnlist(Quoted(library_) + L" " + Quoted(other)));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

TEST_F(Enlist32Test, HyphenIsNoSwitchPrefix) {
  // "-u" becomes the library name; no such file exists in the working folder.
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunEnlist(L"-u " + Quoted(library)));
  EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
}

TEST_F(Enlist32Test, FailuresEndWithTheirStatus) {
  static const std::wstring overlong(300, L'a');
  static const wchar_t* const kOverlongName = overlong.c_str();
  const std::string text = "plain text, not an image\r\n";
  WriteSignedFile(L"not-a-library.dll", std::vector<uint8_t>(text.begin(), text.end()));
  static const struct {
    const char* name;
    const wchar_t* server;  // copied into the scratch folder when set
    const wchar_t* arguments;
    uint32_t status;
  } kCases[] = {
      {"no library name", nullptr, L"", ERROR_INVALID_PARAMETER},
      {"only switches", nullptr, L"/u /x", ERROR_INVALID_PARAMETER},
      {"export returns E_FAIL", L"testcom_efail.dll", L"testcom_efail.dll", static_cast<uint32_t>(E_FAIL)},
      {"missing export", L"testcom_nounreg.dll", L"/u testcom_nounreg.dll", ERROR_PROC_NOT_FOUND},
      {"not an image", nullptr, L"not-a-library.dll", ERROR_BAD_EXE_FORMAT},
      // The runtime cannot make a full path longer than MAX_PATH.
      {"no full path", nullptr, kOverlongName, ERROR_FILE_NOT_FOUND},
      // A trailing blank is an empty library name: the working folder itself,
      // which carries no signature.
      {"empty library name", nullptr, L" ", EXIT_SIGNATURE_REJECTED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.server) PrepareLibrary(c.server);
    EXPECT_EQ(c.status, RunEnlist(c.arguments));
  }
  EXPECT_FALSE(IsRegistered(TEST_SERVER_EFAIL_CLSID));
}

}  // namespace
