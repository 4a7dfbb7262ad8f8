#include "registrar/library_location_win.h"

#include <gtest/gtest.h>

namespace {

TEST(LibraryLocation, OnlyDriveLetterPathsWithoutStreamsAreLocal) {
  using L = LibraryLocation;
  static const struct {
    const wchar_t* path;
    L location;
    const wchar_t* root;
  } kCases[] = {
      {L"C:\\Program Files\\Tarvo\\x.dll", L::kLocalDrive, L"C:\\"},
      {L"c:/lib/x.dll", L::kLocalDrive, L"c:\\"},
      {L"\\\\?\\D:\\very\\long\\x.dll", L::kLocalDrive, L"D:\\"},
      {L"\\\\.\\E:\\x.dll", L::kLocalDrive, L"E:\\"},
      {L"\\\\server\\share\\x.dll", L::kNetwork, L""},
      {L"//server/share/x.dll", L::kNetwork, L""},
      {L"\\\\?\\UNC\\server\\share\\x.dll", L::kNetwork, L""},
      {L"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share\\x.dll", L::kNetwork, L""},
      {L"\\\\?\\Volume{0b1c2d3e-0000-0000-0000-100000000000}\\x.dll", L::kNetwork, L""},
      {L"\\\\.\\pipe\\x.dll", L::kNetwork, L""},
      {L"C:x.dll", L::kNetwork, L""},
      {L"x.dll", L::kNetwork, L""},
      {L"", L::kNetwork, L""},
      {L"C:\\lib\\x.dll:stream", L::kStream, L"C:\\"},
      {L"C:\\lib\\x.dll::$DATA", L::kStream, L"C:\\"},
      {L"C:\\lib:folderstream\\x.dll", L::kStream, L"C:\\"},
      {L"\\\\?\\C:\\lib\\x.dll:stream", L::kStream, L"C:\\"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.path)));
    EXPECT_EQ(c.location, ClassifyLibraryPath(c.path));
    EXPECT_EQ(std::wstring(c.root), DriveRootOf(c.path));
  }
}

}  // namespace
