// Opening places to write to, on real files and Unix links under Wine: a
// link on the way, a second name or a folder others may write to keeps the
// program from writing, and nothing is created at a link's target.
#include "cmnos/trust/written_place_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "cmnos/trust/place_facts_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/unix_link_win.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

WrittenFile OpenForAppend(const std::wstring& path) {
  return OpenWrittenFile(path, FILE_APPEND_DATA, kShareAll, nullptr, CreateMode::kOpenOrCreate);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class WrittenPlace : public testing::Test {
 protected:
  void SetUp() override {
    place_ = scratch_.File(L"place");
    elsewhere_ = scratch_.File(L"elsewhere");
    ASSERT_TRUE(CreateDirectoryW(place_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(elsewhere_.c_str(), nullptr));
  }

  ScratchFolder scratch_;
  std::wstring place_;
  std::wstring elsewhere_;
};

TEST_F(WrittenPlace, PlainFolderAndFileAreTrusted) {
  const HeldFolder folder(place_);
  EXPECT_EQ(folder.Fault(), PlaceFault::kTrusted);
  const WrittenFile created = OpenForAppend(place_ + L"\\setup.log");
  EXPECT_EQ(created.fault, PlaceFault::kTrusted);
  EXPECT_TRUE(created.created);
  EXPECT_TRUE(created.file.is_valid());
  const WrittenFile opened = OpenForAppend(place_ + L"\\setup.log");
  EXPECT_EQ(opened.fault, PlaceFault::kTrusted);
  EXPECT_FALSE(opened.created);
}

// Case, the long-path prefix and a short name name the same place.
TEST_F(WrittenPlace, OtherSpellingsOfTheSamePath) {
  const std::wstring longName = place_ + L"\\a folder with a long name";
  ASSERT_TRUE(CreateDirectoryW(longName.c_str(), nullptr));
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(longName.c_str(), shortName, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(shortName), longName);
  std::wstring upper = longName;
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  for (const std::wstring& folder : {std::wstring(shortName), upper, L"\\\\?\\" + longName, longName + L"\\"}) {
    SCOPED_TRACE(testing::Message() << folder);
    EXPECT_EQ(HeldFolder(folder).Fault(), PlaceFault::kTrusted);
    EXPECT_EQ(OpenForAppend(folder + L"\\x.log").fault, PlaceFault::kTrusted);
  }
}

TEST_F(WrittenPlace, LinkedFolderIsNotWrittenThrough) {
  const std::wstring link = scratch_.File(L"link");
  ASSERT_TRUE(PointUnixLink(link, elsewhere_));
  // The folder's own attributes show the link (Windows opens the junction
  // itself, not its target, and reports the same).
  EXPECT_EQ(HeldFolder(link).Fault(), PlaceFault::kReparsePoint);
  // Opened anyway, the file through the link is judged by its own final path.
  EXPECT_EQ(OpenForAppend(link + L"\\setup.log").fault, PlaceFault::kLeadsElsewhere);
  RemoveUnixLink(link);
}

TEST_F(WrittenPlace, LinkedFileIsNeitherWrittenNorCreated) {
  const std::wstring target = elsewhere_ + L"\\victim.txt";
  WriteWholeFile(target, {'k', 'e', 'e', 'p'});
  const std::wstring linkToFile = place_ + L"\\setup.log";
  ASSERT_TRUE(PointUnixLink(linkToFile, target));
  WrittenFile toFile = OpenForAppend(linkToFile);
  EXPECT_EQ(toFile.fault, PlaceFault::kLeadsElsewhere);
  EXPECT_FALSE(toFile.file.is_valid());
  EXPECT_EQ(ReadWholeFileBytes(target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  const std::wstring missingTarget = elsewhere_ + L"\\created.txt";
  const std::wstring linkToNothing = place_ + L"\\dangling.log";
  ASSERT_TRUE(PointUnixLink(linkToNothing, missingTarget));
  const WrittenFile toNothing = OpenForAppend(linkToNothing);
  EXPECT_NE(toNothing.fault, PlaceFault::kTrusted);
  EXPECT_FALSE(toNothing.file.is_valid());
  EXPECT_FALSE(Exists(missingTarget));
  RemoveUnixLink(linkToFile);
  RemoveUnixLink(linkToNothing);
}

TEST_F(WrittenPlace, SecondNameOrOpenFolderIsNotTrusted) {
  const std::wstring file = place_ + L"\\setup.log";
  WriteWholeFile(file, {1});
  ASSERT_TRUE(CreateHardLinkW((elsewhere_ + L"\\other-name.log").c_str(), file.c_str(), nullptr));
  EXPECT_EQ(OpenForAppend(file).fault, PlaceFault::kSeveralLinks);

  // Wine reads a Unix mode with write for others as Everyone's write access.
  ASSERT_TRUE(ChangeUnixMode(elsewhere_, L"o+w"));
  EXPECT_EQ(HeldFolder(elsewhere_).Fault(), PlaceFault::kWritableByOthers);
  ASSERT_TRUE(ChangeUnixMode(elsewhere_, L"o-w"));
  EXPECT_EQ(HeldFolder(elsewhere_).Fault(), PlaceFault::kTrusted);
}

TEST_F(WrittenPlace, CreateNewNeverOpensAnExistingFile) {
  const std::wstring file = place_ + L"\\dump.mdmp";
  WriteWholeFile(file, {7});
  const WrittenFile again = OpenWrittenFile(file, GENERIC_WRITE, 0, nullptr, CreateMode::kCreateNew);
  EXPECT_FALSE(again.file.is_valid());
  EXPECT_EQ(again.openError, static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(ReadWholeFileBytes(file), std::vector<uint8_t>{7});
}

TEST(FolderHolding, KeepsADrivesRoot) {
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
    EXPECT_EQ(std::wstring(c.folder), FolderHolding(c.path));
  }
}

TEST(HeldFolder, MissingFolderReportsTheOpenError) {
  const HeldFolder folder(L"C:\\no such folder here\\log");
  EXPECT_EQ(folder.Fault(), PlaceFault::kUnknown);
  EXPECT_NE(folder.OpenError(), static_cast<DWORD>(ERROR_SUCCESS));
}

// Other owners and deny entries exist on Windows but not under Wine: the
// seam stands in for the system's answer.
TEST(HeldFolder, JudgesWhatTheSystemReports) {
  ScratchFolder scratch;
  PlaceFactsSeam& seam = placeFactsSeam();
  const PlaceFactsSeam saved = seam;
  seam.read = [](HANDLE handle, const std::wstring& path) {
    PlaceFacts facts = ReadPlaceFacts(handle, path);
    facts.owner = "S-1-5-21-1-2-3-1001";
    return facts;
  };
  EXPECT_EQ(HeldFolder(scratch.path()).Fault(), PlaceFault::kForeignOwner);
  seam = saved;
  EXPECT_EQ(HeldFolder(scratch.path()).Fault(), PlaceFault::kTrusted);
}

}  // namespace
