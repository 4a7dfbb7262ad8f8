#include "tests/e2e/enlist32_fixture_win.h"

#include <windows.h>

#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/test_paths_win.h"
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/sign_bytes.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

constexpr uint32_t kSigningSlot = 5;

}  // namespace

void Enlist32Test::SetUp() {
  scratch_ = MakeScratchFolder(L"enlist32-e2e");
  ASSERT_FALSE(scratch_.empty());
}

void Enlist32Test::TearDown() { RemoveTree(scratch_); }

std::wstring Enlist32Test::PrepareUnsignedLibrary(const std::wstring& serverName) {
  const std::wstring source = BuildTreePath(L"tests/support/com_servers/" + serverName);
  const std::wstring copy = scratch_ + L"\\" + serverName;
  EXPECT_TRUE(CopyFileW(source.c_str(), copy.c_str(), FALSE)) << GetLastError();
  return copy;
}

std::wstring Enlist32Test::WriteSignedFile(const std::wstring& name, const std::vector<uint8_t>& bytes) {
  DsaPrivateKey key;
  EXPECT_TRUE(GetDevelopmentKey(kSigningSlot, &key));
  std::vector<uint8_t> signedBytes;
  std::string error;
  EXPECT_TRUE(SignBytes(bytes, SignatureKind::BinaryV2, key, &signedBytes, &error)) << error;
  const std::wstring path = scratch_ + L"\\" + name;
  EXPECT_TRUE(WriteFileAtomically(path, signedBytes, false, &error)) << error;
  return path;
}

std::wstring Enlist32Test::PrepareLibrary(const std::wstring& serverName) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(ReadWholeFile(BuildTreePath(L"tests/support/com_servers/" + serverName), &bytes));
  return WriteSignedFile(serverName, bytes);
}

uint32_t Enlist32Test::RunEnlist(const std::wstring& arguments) {
  std::wstring commandLine = Quoted(BuildTreePath(L"registrar/Enlist32.exe"));
  // No separator without arguments: a trailing blank would be an empty library name.
  if (!arguments.empty()) commandLine += L" " + arguments;
  ChildResult result = RunChild(commandLine, scratch_);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.finished);
  return result.exitCode;
}

namespace {

// The machine-wide classes in the 32-bit view, where a 32-bit server's
// registration lands, opened afresh each time: Wine's cached HKEY_CLASSES_ROOT
// of a process that started with a new prefix may keep naming another key.
constexpr wchar_t kMachineClasses[] = L"Software\\Classes\\CLSID\\";

}  // namespace

bool Enlist32Test::IsRegistered(const wchar_t* clsid) {
  HKEY key = nullptr;
  const std::wstring subkey = kMachineClasses + std::wstring(clsid) + L"\\InprocServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

void Enlist32Test::Unregister(const wchar_t* clsid) {
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", 0,
                    KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | KEY_SET_VALUE | KEY_WOW64_32KEY,
                    &classes) != ERROR_SUCCESS)
    return;
  RegDeleteTreeW(classes, clsid);
  RegCloseKey(classes);
}
