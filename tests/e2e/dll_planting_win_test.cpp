// DLLs planted where an elevated Enlist32.exe might look for code: beside the
// program, in the current directory, in a PATH folder. Each planted copy
// leaves a marker beside itself when any process loads it; none may appear.
// Wine prefers its own debugging library to a file of that name, which
// Windows does not: the program is told to prefer files while these run.
#include <windows.h>

#include <string>
#include <vector>

#include "signature/signature_verifier_win.h"
#include "tests/e2e/enlist32_fixture_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/com_servers/test_com_servers_win.h"
#include "tests/support/test_registry_key_win.h"
#include "tools/kpxsign/file_bytes.h"

namespace {

// HKLM's product key, where both ProgramFolder and SetupLog live.
constexpr wchar_t kProductKey[] = L"Software\\Tarvo Software\\Tarvo";
constexpr uint32_t kModuleNotFound = ERROR_MOD_NOT_FOUND;

// The planted stand-ins of the build tree, by the name they are planted under.
std::wstring PlantedSource(const std::wstring& name) {
  const std::wstring target = name == L"dbghelp.dll"            ? L"planted_dbghelp"
                              : name == L"enlist32_sibling.dll" ? L"planted_sibling"
                                                                : L"planted_probe";
  return BuildTreePath(L"tests/support/planted/" + target + L"/" + name);
}

// scratch\app: a copy of Enlist32.exe; scratch\cwd: its current directory;
// scratch\path: a folder put in front of PATH; scratch\lib: the libraries.
class DllPlantingTest : public Enlist32Test {
 protected:
  void SetUp() override {
    Enlist32Test::SetUp();
    for (const wchar_t* folder : {L"app", L"cwd", L"path", L"lib", L"programfolder"})
      ASSERT_TRUE(CreateDirectoryW(Folder(folder).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(BuildTreePath(L"registrar/Enlist32.exe").c_str(), Program().c_str(), FALSE));
    ASSERT_TRUE(overrides_.setString(L"dbghelp", L"native,builtin"));
    wchar_t path[32767] = {};
    GetEnvironmentVariableW(L"PATH", path, 32767);
    savedPath_ = path;
    SetEnvironmentVariableW(L"PATH", (Folder(L"path") + L";" + savedPath_).c_str());
    ASSERT_TRUE(product_.setString(L"SetupLog", LogPath()));
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"PATH", savedPath_.c_str());
    for (const wchar_t* clsid : {TEST_SERVER_IMPORTS_CLSID, TEST_SERVER_BYNAME_CLSID}) Unregister(clsid);
    Enlist32Test::TearDown();
  }

  std::wstring Folder(const wchar_t* name) const { return scratch_ + L"\\" + name; }
  std::wstring Program() const { return Folder(L"app") + L"\\Enlist32.exe"; }
  std::wstring LogPath() const { return scratch_ + L"\\setup.log"; }

  // The setup log's text after its byte-order mark.
  std::wstring LogText() const {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(LogPath(), &bytes) || bytes.size() < 2) return std::wstring();
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  }

  void Plant(const std::wstring& name, const std::vector<const wchar_t*>& folders) {
    for (const wchar_t* folder : folders)
      ASSERT_TRUE(CopyFileW(PlantedSource(name).c_str(), (Folder(folder) + L"\\" + name).c_str(), FALSE))
          << GetLastError();
  }
  bool Loaded(const wchar_t* folder, const std::wstring& name) const {
    return GetFileAttributesW((Folder(folder) + L"\\" + name + L".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The folders of `folders` whose copy of `name` was loaded.
  std::vector<std::wstring> LoadedIn(const std::wstring& name, const std::vector<const wchar_t*>& folders) const {
    std::vector<std::wstring> loaded;
    for (const wchar_t* folder : folders)
      if (Loaded(folder, name)) loaded.push_back(folder);
    return loaded;
  }

  // A test server, signed, in scratch\lib.
  std::wstring SignedLibrary(const std::wstring& serverName) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/" + serverName), &bytes));
    return WriteSignedFile(L"lib\\" + serverName, bytes);
  }

  uint32_t RunPlantedEnlist(const std::wstring& library) {
    const ChildResult result = RunChild(Quoted(Program()) + L" " + Quoted(library), Folder(L"cwd"));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.finished);
    return result.exitCode;
  }

  std::wstring savedPath_;
  TestRegistryKey product_{kProductKey};
  TestRegistryKey overrides_{L"Software\\Wine\\AppDefaults\\Enlist32.exe\\DllOverrides", HKEY_CURRENT_USER};
};

const std::vector<const wchar_t*> kAttackerFolders = {L"app", L"cwd", L"path"};

TEST_F(DllPlantingTest, DebuggingLibraryComesOnlyFromTheProgramFolderOrTheSystem) {
  Plant(L"dbghelp.dll", {L"app", L"cwd", L"programfolder"});
  const std::wstring library = SignedLibrary(L"testcom_imports.dll");
  Plant(L"enlist32_sibling.dll", {L"lib"});

  // No ProgramFolder value: the system's own copy, never a planted one.
  EXPECT_EQ(0u, RunPlantedEnlist(library));
  EXPECT_EQ(std::vector<std::wstring>{}, LoadedIn(L"dbghelp.dll", {L"app", L"cwd", L"programfolder"}));

  // The product's program folder (under HKLM, administrators only) is used:
  // this also shows that the override makes Wine load a planted file.
  ASSERT_TRUE(product_.setString(L"ProgramFolder", Folder(L"programfolder")));
  EXPECT_EQ(0u, RunPlantedEnlist(library));
  EXPECT_EQ(std::vector<std::wstring>{L"programfolder"},
            LoadedIn(L"dbghelp.dll", {L"app", L"cwd", L"programfolder"}));
}

// The library's imports, and the loads it makes by bare name in its export,
// come from its own folder and the system folder only.
TEST_F(DllPlantingTest, LibraryCodeComesFromItsOwnFolderAndTheSystemOnly) {
  static const struct {
    const wchar_t* server;
    const wchar_t* planted;
    const wchar_t* clsid;
    uint32_t refusedStatus;
    const wchar_t* logged;  // the line the refused run adds, if any
  } kCases[] = {
      // An import: the load itself fails, and the log says so.
      {L"testcom_imports.dll", L"enlist32_sibling.dll", TEST_SERVER_IMPORTS_CLSID, kModuleNotFound,
       L"Unable to load dynamic linking library with error 0x      7e"},
      // A bare-name load: the export reports its failure as its HRESULT.
      {L"testcom_byname.dll", L"enlist32_probe.dll", TEST_SERVER_BYNAME_CLSID,
       static_cast<uint32_t>(HRESULT_FROM_WIN32(kModuleNotFound)), nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.server)));
    const std::wstring library = SignedLibrary(c.server);
    Plant(c.planted, kAttackerFolders);
    EXPECT_EQ(c.refusedStatus, RunPlantedEnlist(library));
    EXPECT_FALSE(IsRegistered(c.clsid));
    if (c.logged) {
      EXPECT_NE(std::wstring::npos, LogText().find(c.logged)) << LogText();
    }

    // The product's own copy beside the library is found.
    Plant(c.planted, {L"lib"});
    EXPECT_EQ(0u, RunPlantedEnlist(library));
    EXPECT_TRUE(IsRegistered(c.clsid));
    EXPECT_TRUE(Loaded(L"lib", c.planted));
    EXPECT_EQ(std::vector<std::wstring>{}, LoadedIn(c.planted, kAttackerFolders));
  }
}

// The search on its own, with the loader entries of Windows 8 and later: a
// copy planted in the current directory is never reached; the library's
// sibling beside it is. Without the entries nothing is tried at all.
TEST_F(DllPlantingTest, NarrowedSearchDropsTheCurrentDirectory) {
  const std::wstring library = SignedLibrary(L"testcom_imports.dll");
  Plant(L"enlist32_probe.dll", {L"cwd"});
  Plant(L"enlist32_sibling.dll", {L"cwd"});
  const std::wstring child = Quoted(BuildTreePath(L"tests/e2e/dll_search_child.exe"));
  const ChildResult missing = RunChild(child + L" missing " + Quoted(library), Folder(L"cwd"));
  ASSERT_TRUE(missing.finished);
  EXPECT_EQ(0x100u, missing.exitCode);
  const ChildResult planted = RunChild(child + L" restricted " + Quoted(library), Folder(L"cwd"));
  ASSERT_TRUE(planted.finished);
  EXPECT_EQ(0u, planted.exitCode);
  EXPECT_EQ(std::vector<std::wstring>{}, LoadedIn(L"enlist32_probe.dll", {L"cwd"}));
  EXPECT_EQ(std::vector<std::wstring>{}, LoadedIn(L"enlist32_sibling.dll", {L"cwd"}));

  Plant(L"enlist32_sibling.dll", {L"lib"});
  const ChildResult sibling = RunChild(child + L" restricted " + Quoted(library), Folder(L"cwd"));
  ASSERT_TRUE(sibling.finished);
  EXPECT_EQ(2u, sibling.exitCode);
  EXPECT_TRUE(Loaded(L"lib", L"enlist32_sibling.dll"));
  EXPECT_EQ(std::vector<std::wstring>{}, LoadedIn(L"enlist32_sibling.dll", {L"cwd"}));
}

}  // namespace
