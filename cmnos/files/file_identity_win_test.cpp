/*
 * Tests OrdinaryPathForm on a table of final paths, and FileIdentity and IsSameFile on files in a
 * scratch folder. It also checks the 128-bit id against the older index and QueryFinalPath through
 * a folder link.
 */
#include "cmnos/files/file_identity_win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/file_fixtures_win.h"
#include "cmnos/files/final_path_win.h"
#include "cmnos/scoped_handle_win.h"
#include "tests/support/unix_link_win.h"

namespace {

// Sharing reading lets handles to the same file be held together. A returned temporary lives to
// the end of its statement, long enough for a query on its handle.
ScopedFileHandle OpenForReading(const std::wstring& path) {
  return ScopedFileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(OrdinaryPathForm, DropsThePrefixOnlyWhereTheOrdinaryPathNamesTheSameFile) {
  const std::wstring fits = L"C:\\" + std::wstring(255, L'a');     // 258 characters
  const std::wstring tooLong = L"C:\\" + std::wstring(257, L'a');  // 260: no room for the terminator
  // "\\s\h\" is 6 units, so 253 more gives 259, like fits, and 254 gives 260. In the table,
  // substr(1) drops one backslash to put "\\?\UNC" in front.
  const std::wstring uncFits = L"\\\\s\\h\\" + std::wstring(253, L'a');
  const std::wstring uncTooLong = L"\\\\s\\h\\" + std::wstring(254, L'a');
  // By the table, 259 characters is the most that loses the prefix. nul, Com7 and conout$ keep the
  // prefix, while lpt0 and console are taken as ordinary names and lose it.
  const struct {
    std::wstring finalPath;
    std::wstring expected;
  } kCases[] = {
      {L"\\\\?\\Z:\\stage\\A\\x.dll", L"Z:\\stage\\A\\x.dll"},
      {L"\\\\?\\UNC\\server\\share\\x.dll", L"\\\\server\\share\\x.dll"},
      {L"\\\\?\\" + fits, fits},
      {L"\\\\?\\C:\\" + std::wstring(256, L'a'), L"C:\\" + std::wstring(256, L'a')},
      {L"\\\\?\\" + tooLong, L"\\\\?\\" + tooLong},
      {L"\\\\?\\UNC" + uncFits.substr(1), uncFits},
      {L"\\\\?\\UNC" + uncTooLong.substr(1), L"\\\\?\\UNC" + uncTooLong.substr(1)},
      // The ordinary form would drop the trailing dot or space, resolve "."
      // and "..", or name a device: another file.
      {L"\\\\?\\C:\\dir.\\x.dll", L"\\\\?\\C:\\dir.\\x.dll"},
      {L"\\\\?\\C:\\dir\\x.dll ", L"\\\\?\\C:\\dir\\x.dll "},
      {L"\\\\?\\C:\\dir\\..\\x.dll", L"\\\\?\\C:\\dir\\..\\x.dll"},
      {L"\\\\?\\C:\\dir\\.\\x.dll", L"\\\\?\\C:\\dir\\.\\x.dll"},
      {L"\\\\?\\C:\\dir\\\\x.dll", L"\\\\?\\C:\\dir\\\\x.dll"},
      {L"\\\\?\\C:\\dir\\nul.dll", L"\\\\?\\C:\\dir\\nul.dll"},
      {L"\\\\?\\C:\\Com7\\x.dll", L"\\\\?\\C:\\Com7\\x.dll"},
      {L"\\\\?\\C:\\dir\\conout$", L"\\\\?\\C:\\dir\\conout$"},
      {L"\\\\?\\C:\\dir\\lpt0.dll", L"C:\\dir\\lpt0.dll"},
      {L"\\\\?\\C:\\dir\\console.dll", L"C:\\dir\\console.dll"},
      // Not a drive or a share behind the prefix, or no prefix at all.
      {L"\\\\?\\Volume{0f1e2d3c-0000-0000-0000-000000000000}\\x.dll",
       L"\\\\?\\Volume{0f1e2d3c-0000-0000-0000-000000000000}\\x.dll"},
      {L"\\\\?\\UNC\\server", L"\\\\?\\UNC\\server"},
      {L"\\\\?\\UNC\\\\share\\x", L"\\\\?\\UNC\\\\share\\x"},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\"},
      {L"\\\\.\\C:\\x.dll", L"\\\\.\\C:\\x.dll"},
      {L"C:\\dir\\x.dll", L"C:\\dir\\x.dll"},
      {L"", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.finalPath));
    EXPECT_EQ(c.expected, OrdinaryPathForm(c.finalPath));
  }
}

TEST(FileIdentity, NamesTheFileNotThePath) {
  ScratchFolder scratch;
  WriteWholeFile(scratch.File(L"a.bin"), {1, 2, 3});
  WriteWholeFile(scratch.File(L"copy.bin"), {1, 2, 3});
  FileIdentity first, again, copy;
  ASSERT_TRUE(QueryFileIdentity(OpenForReading(scratch.File(L"a.bin")).get(), &first));
  // The same file through a "\.\" step and an upper-case name: the path differs, but the identity
  // must not.
  ASSERT_TRUE(QueryFileIdentity(OpenForReading(scratch.path() + L"\\.\\A.BIN").get(), &again));
  ASSERT_TRUE(QueryFileIdentity(OpenForReading(scratch.File(L"copy.bin")).get(), &copy));
  EXPECT_TRUE(first == again);
  EXPECT_TRUE(first != copy) << "a copy with the same bytes is another file";
  // Both files sit in one folder, so only the file id tells them apart.
  EXPECT_EQ(first.volumeSerial, copy.volumeSerial);

  const ScopedFileHandle file = OpenForReading(scratch.File(L"a.bin"));
  EXPECT_TRUE(IsSameFile(file.get(), first));
  EXPECT_FALSE(IsSameFile(file.get(), copy));
  FileIdentity untouched;
  // A marker byte shows that a failed query leaves *identity as it was.
  untouched.fileId[0] = 77;
  EXPECT_FALSE(QueryFileIdentity(INVALID_HANDLE_VALUE, &untouched));
  EXPECT_EQ(77u, untouched.fileId[0]);
  EXPECT_FALSE(IsSameFile(INVALID_HANDLE_VALUE, first));
}

// Where the system reports the 128-bit id, it is read from the right fields:
// on the volumes here its low half is the older 64-bit index, and the serial's
// low half the older 32-bit serial.
TEST(FileIdentity, ExtendedIdAgreesWithTheOlderIndex) {
  ScratchFolder scratch;
  WriteWholeFile(scratch.File(L"a.bin"), {1});
  const ScopedFileHandle file = OpenForReading(scratch.File(L"a.bin"));
  FileIdentity identity;
  ASSERT_TRUE(QueryFileIdentity(file.get(), &identity));
  if (!identity.extended) GTEST_SKIP() << "this system does not report 128-bit file ids";
  BY_HANDLE_FILE_INFORMATION info = {};
  ASSERT_TRUE(GetFileInformationByHandle(file.get(), &info));
  uint64_t low = 0, high = 0;
  // The id is copied out in two 8-byte halves rather than read in place from the byte array.
  std::memcpy(&low, identity.fileId, 8);
  std::memcpy(&high, identity.fileId + 8, 8);
  EXPECT_EQ((uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, low);
  EXPECT_EQ(0u, high);
  EXPECT_EQ(info.dwVolumeSerialNumber, static_cast<uint32_t>(identity.volumeSerial));
}

TEST(QueryFinalPath, ResolvesAFolderLinkAndGivesTheOrdinaryForm) {
  ScratchFolder scratch;
  ASSERT_TRUE(CreateDirectoryW(scratch.File(L"target").c_str(), nullptr));
  WriteWholeFile(scratch.File(L"target\\x.dll"), {1});
  ASSERT_TRUE(PointUnixLink(scratch.File(L"link"), scratch.File(L"target")));
  const ScopedFileHandle direct = OpenForReading(scratch.File(L"target\\x.dll"));
  const ScopedFileHandle linked = OpenForReading(scratch.File(L"link\\x.dll"));
  // The final path is read while the link exists. The link is then removed before `resolved` is
  // opened, which shows the path names the target itself.
  const std::wstring resolved = QueryFinalPath(linked.get());
  EXPECT_TRUE(RemoveUnixLink(scratch.File(L"link")));

  // The direct handle gives the same final path, so the link is fully resolved.
  EXPECT_EQ(QueryFinalPath(direct.get()), resolved);
  EXPECT_EQ(std::wstring::npos, resolved.find(L"\\link\\")) << testing::PrintToString(resolved);
  // A nonzero compare means the result does not start with "\\?\", so it comes in the ordinary
  // form.
  EXPECT_NE(0, resolved.compare(0, 4, L"\\\\?\\")) << testing::PrintToString(resolved);
  FileIdentity viaLink, viaResolved;
  ASSERT_TRUE(QueryFileIdentity(linked.get(), &viaLink));
  ASSERT_TRUE(QueryFileIdentity(OpenForReading(resolved).get(), &viaResolved));
  EXPECT_TRUE(viaLink == viaResolved);
  EXPECT_EQ(L"", QueryFinalPath(INVALID_HANDLE_VALUE));
}

}  // namespace
