// Enlist32.exe's version resource and application manifest, read back the way
// Windows reads them.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmnos/scoped_handle_win.h"
#include "tests/support/build_tree_win.h"

namespace {

class Enlist32Resources : public testing::Test {
 protected:
  const std::wstring program_ = BuildTreePath(L"registrar/Enlist32.exe");
};

// The string value of the version resource's US English, Unicode block; empty when absent.
std::wstring StringValue(const std::vector<uint8_t>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return L"";
  return static_cast<const wchar_t*>(value);
}

TEST_F(Enlist32Resources, VersionResourceCarriesTheBuildVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program_.c_str(), &ignored);
  ASSERT_NE(0u, size) << GetLastError();
  std::vector<uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(program_.c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  const DWORD expectedMs = ENLIST32_VERSION_MAJOR << 16 | ENLIST32_VERSION_MINOR;
  const DWORD expectedLs = ENLIST32_VERSION_PATCH << 16;
  EXPECT_EQ(expectedMs, fixed->dwFileVersionMS);
  EXPECT_EQ(expectedLs, fixed->dwFileVersionLS);
  EXPECT_EQ(expectedMs, fixed->dwProductVersionMS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);

  EXPECT_EQ(std::wstring(L"" ENLIST32_VERSION_TEXT), StringValue(info, L"FileVersion"));
  EXPECT_EQ(L"Enlist32.exe", StringValue(info, L"OriginalFilename"));
  // The year of the build's own time, which a release takes from SOURCE_DATE_EPOCH.
  EXPECT_EQ(L"Copyright (C) " ENLIST32_BUILD_YEAR L" TARVO Software", StringValue(info, L"LegalCopyright"));
  // A build with development keys says so; a release build says nothing.
  const bool development = ENLIST32_DEVELOPMENT_KEYS != 0;
  EXPECT_EQ(development, (fixed->dwFileFlags & VS_FF_SPECIALBUILD) != 0);
  EXPECT_EQ(development ? L"development keys: not for release" : L"", StringValue(info, L"SpecialBuild"));
}

TEST_F(Enlist32Resources, ManifestRunsAsInvokerOnWindows7To11) {
  ScopedModule module(LoadLibraryExW(program_.c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(module.is_valid()) << GetLastError();
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(nullptr, resource);
  HGLOBAL loaded = LoadResource(module.get(), resource);
  ASSERT_NE(nullptr, loaded);
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  const std::string manifest(bytes, SizeofResource(module.get(), resource));

  EXPECT_NE(std::string::npos, manifest.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"));
  static const char* const kSupportedOs[] = {
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
  };
  for (const char* id : kSupportedOs) {
    SCOPED_TRACE(id);
    EXPECT_NE(std::string::npos, manifest.find(std::string("<supportedOS Id=\"") + id + "\"/>"));
  }
  EXPECT_NE(std::string::npos, manifest.find("version=\"" ENLIST32_VERSION_TEXT ".0\""));
}

}  // namespace
