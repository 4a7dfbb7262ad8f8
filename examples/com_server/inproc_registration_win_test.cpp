// Registration writes the whole class and unregistration leaves no key behind,
// checked in the real registry (HKCR of this 32-bit process).
#include "examples/com_server/inproc_registration_win.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_paths_win.h"

namespace {

// {4C7E2AFF-5B3D-4F60-8E1A-2D9C6B0F7A13}: a class of this test's own.
constexpr CLSID kTestClsid = {0x4c7e2aff, 0x5b3d, 0x4f60, {0x8e, 0x1a, 0x2d, 0x9c, 0x6b, 0x0f, 0x7a, 0x13}};
const wchar_t kClsidKey[] = L"CLSID\\{4C7E2AFF-5B3D-4F60-8E1A-2D9C6B0F7A13}";
const wchar_t kProgId[] = L"Enlist32Test.RegistrationProbe";
constexpr InprocClass kWithProgId = {kTestClsid, kProgId, L"registration probe", L"Apartment"};
constexpr InprocClass kWithoutProgId = {kTestClsid, nullptr, L"registration probe", L"Both"};

// The value, or "(missing)" when the key or the value is not there.
std::wstring Value(const std::wstring& subKey, const wchar_t* name = nullptr) {
  wchar_t text[1024] = {};
  DWORD bytes = sizeof(text);
  if (RegGetValueW(HKEY_CLASSES_ROOT, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
    return L"(missing)";
  return text;
}

bool KeyExists(const std::wstring& subKey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

class InprocRegistrationTest : public testing::Test {
 protected:
  void SetUp() override { TearDown(); }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kClsidKey);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
  }
};

TEST_F(InprocRegistrationTest, WritesTheWholeClassAndRemovesEveryKey) {
  const std::wstring path = L"C:\\Program Files (x86)\\Example\\Server.dll";
  ASSERT_EQ(S_OK, RegisterInprocClass(kWithProgId, path));
  const std::wstring clsid = kClsidKey;
  EXPECT_EQ(L"registration probe", Value(clsid));
  EXPECT_EQ(path, Value(clsid + L"\\InprocServer32"));
  EXPECT_EQ(L"Apartment", Value(clsid + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_EQ(kProgId, Value(clsid + L"\\ProgID"));
  EXPECT_EQ(L"registration probe", Value(kProgId));
  EXPECT_EQ(L"{4C7E2AFF-5B3D-4F60-8E1A-2D9C6B0F7A13}", Value(std::wstring(kProgId) + L"\\CLSID"));

  EXPECT_EQ(S_OK, UnregisterInprocClass(kWithProgId));
  EXPECT_FALSE(KeyExists(clsid));
  EXPECT_FALSE(KeyExists(kProgId));
  // Unregistering what is not there is no failure: an uninstall may run twice.
  EXPECT_EQ(S_OK, UnregisterInprocClass(kWithProgId));
}

TEST_F(InprocRegistrationTest, ClassWithoutProgIdWritesNone) {
  ASSERT_EQ(S_OK, RegisterInprocClass(kWithoutProgId, L"C:\\x.dll"));
  EXPECT_EQ(L"Both", Value(std::wstring(kClsidKey) + L"\\InprocServer32", L"ThreadingModel"));
  EXPECT_FALSE(KeyExists(std::wstring(kClsidKey) + L"\\ProgID"));
  EXPECT_FALSE(KeyExists(kProgId));
}

TEST_F(InprocRegistrationTest, ProgIdOfAnotherClassStays) {
  ASSERT_EQ(S_OK, RegisterInprocClass(kWithProgId, L"C:\\x.dll"));
  const std::wstring other = L"{00000000-1111-2222-3333-444444444444}";
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CLASSES_ROOT, (std::wstring(kProgId) + L"\\CLSID").c_str(), nullptr, REG_SZ,
                            other.c_str(), static_cast<DWORD>((other.size() + 1) * sizeof(wchar_t))));
  EXPECT_EQ(S_OK, UnregisterInprocClass(kWithProgId));
  EXPECT_FALSE(KeyExists(kClsidKey));
  EXPECT_EQ(other, Value(std::wstring(kProgId) + L"\\CLSID"));
}

// The server registers the path it was loaded from, whatever its length.
TEST(ModulePath, ModuleLoadedFromBeyondMaxPath) {
  const std::wstring scratch = MakeScratchFolder(L"module-path");
  ASSERT_FALSE(scratch.empty());
  std::wstring folder = L"\\\\?\\" + scratch;
  for (int i = 0; i < 12; ++i) {
    folder += L"\\a folder name of some thirty units";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
  }
  const std::wstring copy = folder + L"\\ExampleServer.dll";
  ASSERT_TRUE(CopyFileW((TestProgramFolder() + L"\\ExampleServer.dll").c_str(), copy.c_str(), TRUE));
  ASSERT_GT(copy.size(), static_cast<size_t>(MAX_PATH));

  HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, 0);
  ASSERT_NE(nullptr, module) << GetLastError();
  std::wstring path;
  EXPECT_TRUE(GetModulePath(module, &path));
  FreeLibrary(module);
  // Whole, with or without the prefix it was loaded by (Wine drops it).
  EXPECT_TRUE(path == copy || path == copy.substr(4)) << path;
  RemoveTree(L"\\\\?\\" + scratch);
}

}  // namespace
