// What the driver does before anything can load a DLL, and the trust of the
// library's place where Wine cannot show it (owners other than the Wine
// user, deny entries): stand-ins for the system's answers, RegistrarMain run
// in this process.
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "cmnos/trust/place_facts_win.h"
#include "signature/signature_verifier_win.h"
#include "tests/e2e/in_process_run_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/debug_string_listener_win.h"

namespace {

std::vector<std::wstring> g_calls;
std::vector<std::pair<int, DWORD>> g_policies;

BOOL WINAPI GetSpecialFolderPathStandIn(HWND, LPWSTR path, int, BOOL) {
  g_calls.push_back(L"SHGetSpecialFolderPathW");
  path[0] = L'\0';
  return FALSE;
}
HRESULT WINAPI OleInitializeStandIn(LPVOID) {
  g_calls.push_back(L"OleInitialize");
  return OleInitialize(nullptr);
}
bool InitCrashGuardStandIn(std::wstring) {
  g_calls.push_back(L"initCrashGuard");
  return false;
}
BOOL WINAPI SetPolicyStandIn(int policy, void* buffer, SIZE_T size) {
  g_calls.push_back(L"SetProcessMitigationPolicy");
  g_policies.emplace_back(policy, size == sizeof(DWORD) ? *static_cast<DWORD*>(buffer) : 0xFFFFFFFF);
  return TRUE;
}

class RegistrarTrustTest : public InProcessRunTest {
 protected:
  void SetUp() override {
    InProcessRunTest::SetUp();
    g_calls.clear();
    g_policies.clear();
    seams_.getSpecialFolderPath = GetSpecialFolderPathStandIn;
    seams_.oleInitialize = OleInitializeStandIn;
    seams_.initCrashGuard = InitCrashGuardStandIn;
    seams_.setProcessMitigationPolicy = SetPolicyStandIn;
  }
  void TearDown() override {
    placeFactsSeam() = PlaceFactsSeam();
    Unregister(TEST_SERVER_OK_CLSID);
    InProcessRunTest::TearDown();
  }
};

// Without the loader's search entries (Windows 7 before its loader update)
// a DLL planted beside the program would run in the shell's and COM's
// loads: the run ends with 87 before either is called.
TEST_F(RegistrarTrustTest, NoSafeSearchNoStart) {
  const std::wstring library = Quoted(PrepareLibrary(L"testcom_ok.dll"));
  seams_.dllSearch = DllSearchEntries();
  MarkLogStart();
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  EXPECT_EQ(static_cast<uint32_t>(ERROR_INVALID_PARAMETER), RunInProcess(library));
  EXPECT_EQ(std::vector<std::wstring>{}, g_calls);
  const std::vector<std::string> sent = listener.drain();
  ASSERT_EQ(1u, sent.size());
  EXPECT_NE(std::string::npos, sent[0].find("cannot restrict the DLL search"));
  EXPECT_EQ(std::vector<std::wstring>{}, NewLogLines());
  EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
}

// Redirection trust is asked for, enforced, right after the search is
// narrowed and before the first shell call; a system without it still runs.
TEST_F(RegistrarTrustTest, RedirectionTrustIsEnforcedFirst) {
  const std::wstring library = Quoted(PrepareLibrary(L"testcom_ok.dll"));
  EXPECT_EQ(0u, RunInProcess(library));
  ASSERT_GE(g_calls.size(), 2u);
  EXPECT_EQ(L"SetProcessMitigationPolicy", g_calls[0]);
  EXPECT_EQ(L"SHGetSpecialFolderPathW", g_calls[1]);
  EXPECT_EQ((std::vector<std::pair<int, DWORD>>{{16, 1}}), g_policies);
  Unregister(TEST_SERVER_OK_CLSID);
  seams_.setProcessMitigationPolicy = nullptr;
  EXPECT_EQ(0u, RunInProcess(library));
  EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
}

// Owners and entries Windows has and Wine cannot show, as the system would
// report them for the library and its folder.
TEST_F(RegistrarTrustTest, LibraryPlaceAsTheSystemReportsIt) {
  const std::wstring library = PrepareLibrary(L"testcom_ok.dll");
  static PlaceFacts (*const kReal)(HANDLE, const std::wstring&) = ReadPlaceFacts;
  static const struct {
    const char* name;
    PlaceFacts (*read)(HANDLE, const std::wstring&);
    const wchar_t* refusal;  // null: registered
  } kCases[] = {
      {"a standard user owns the file",
       [](HANDLE h, const std::wstring& p) {
         PlaceFacts facts = kReal(h, p);
         if (!facts.folder) facts.owner = "S-1-5-21-1-2-3-1001";
         return facts;
       },
       L"is owned by someone other than an administrator"},
      {"Authenticated Users may modify the folder",
       [](HANDLE h, const std::wstring& p) {
         PlaceFacts facts = kReal(h, p);
         if (facts.folder) facts.dacl.push_back({true, false, "S-1-5-11", 0x1301bf});
         return facts;
       },
       L"can be changed by users other than administrators"},
      {"a deny entry and an inherit-only entry for children",
       [](HANDLE h, const std::wstring& p) {
         PlaceFacts facts = kReal(h, p);
         facts.dacl.push_back({false, false, "S-1-1-0", 0x1f01ff});
         facts.dacl.push_back({true, true, "S-1-3-0", 0x10000000});
         return facts;
       },
       nullptr},
      {"TrustedInstaller owns both",
       [](HANDLE h, const std::wstring& p) {
         PlaceFacts facts = kReal(h, p);
         facts.owner = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
         return facts;
       },
       nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    placeFactsSeam().read = c.read;
    MarkLogStart();
    if (c.refusal) {
      EXPECT_EQ(EXIT_SIGNATURE_REJECTED, RunInProcess(Quoted(library)));
      const std::vector<std::wstring> lines = NewLinesAfterStartup();
      ASSERT_EQ(1u, lines.size());
      EXPECT_NE(std::wstring::npos, lines[0].find(L"Unable to trust the dynamic linking library: \""));
      EXPECT_NE(std::wstring::npos, lines[0].find(c.refusal));
      EXPECT_FALSE(IsRegistered(TEST_SERVER_OK_CLSID));
    } else {
      EXPECT_EQ(0u, RunInProcess(Quoted(library)));
      EXPECT_TRUE(IsRegistered(TEST_SERVER_OK_CLSID));
      Unregister(TEST_SERVER_OK_CLSID);
    }
  }
}

}  // namespace
