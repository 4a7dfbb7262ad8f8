#include "registrar/dll_search_win.h"

#include <gtest/gtest.h>

namespace {

TEST(DllSearch, FolderOfLibraryKeepsADrivesRoot) {
  static const struct {
    const wchar_t* path;
    const wchar_t* folder;
  } kCases[] = {
      {L"C:\\Program Files\\Tarvo\\x.dll", L"C:\\Program Files\\Tarvo"},
      {L"C:\\x.dll", L"C:\\"},
      {L"\\\\?\\C:\\x.dll", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\deep\\x.dll", L"\\\\?\\C:\\deep"},
      {L"x.dll", L""},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(std::wstring(c.folder), FolderOfLibrary(c.path));
  }
}

}  // namespace
