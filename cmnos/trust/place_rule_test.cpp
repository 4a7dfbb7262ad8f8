/*
 * Table tests of the pure place rule: each case builds facts with Facts and Allow, changes one
 * field and checks the fault that JudgePlace, NamesSamePlace or JudgeWrittenPlace returns, or the
 * text SidText makes from bytes.
 */
#include "cmnos/trust/place_rule.h"

#include <gtest/gtest.h>

namespace {

// The process's own account in these tests; kOtherUser differs only in its last sub-authority, so
// a near match must still count as foreign.
constexpr char kUser[] = "S-1-5-21-1-2-3-1000";
constexpr char kOtherUser[] = "S-1-5-21-1-2-3-1001";
constexpr char kSystem[] = "S-1-5-18";
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kUsers[] = "S-1-5-32-545";
constexpr char kEveryone[] = "S-1-1-0";

AccessEntry Allow(const char* sid, uint32_t mask, bool inheritOnly = false) {
  AccessEntry entry;
  entry.sid = sid;
  entry.mask = mask;
  entry.inheritOnly = inheritOnly;
  return entry;
}

// A reported place with a present DACL, so the one field a case changes decides the fault; an
// empty entry list is a present DACL with no entries, not a null one.
PlaceFacts Facts(const char* owner, std::vector<AccessEntry> dacl) {
  PlaceFacts facts;
  facts.known = true;
  facts.owner = owner;
  facts.hasDacl = true;
  facts.dacl = std::move(dacl);
  facts.finalPath = L"\\\\?\\C:\\ProgramData\\Place";
  return facts;
}

// Each right that lets a user change a place or what it holds makes it
// untrusted alone; reading, listing and attributes do not.
TEST(PlaceRule, EachChangingRightAloneDistrusts) {
  // The first eight masks are each one bit of kChangingRights and the last four share no bit with
  // it; SYSTEM's entry in every case holds changing rights too, which do not count since SYSTEM is
  // trusted.
  static constexpr struct {
    uint32_t mask;
    bool trusted;
  } kCases[] = {
      {0x00000002, false}, {0x00000004, false}, {0x00000040, false}, {0x00010000, false},
      {0x00040000, false}, {0x00080000, false}, {0x10000000, false}, {0x40000000, false},
      {0x001200a9, true},  {0x80000000, true},  {0x00000100, true},  {0x00020000, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mask);
    const PlaceFacts facts = Facts(kAdministrators, {Allow(kSystem, 0x1f01ff), Allow(kUsers, c.mask)});
    EXPECT_EQ(JudgePlace(facts, kUser) == PlaceFault::kTrusted, c.trusted);
  }
}

// An empty owner is judged foreign, not unknown; an inherit-only entry gives Everyone nothing on
// the place itself, so the place stays trusted.
TEST(PlaceRule, OwnersAndTheirRights) {
  static const struct {
    const char* name;
    PlaceFacts facts;
    PlaceFault fault;
  } kCases[] = {
      {"SYSTEM owner", Facts(kSystem, {Allow(kSystem, 0x1f01ff)}), PlaceFault::kTrusted},
      {"TrustedInstaller owner",
       Facts("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", {}), PlaceFault::kTrusted},
      {"the process's own account", Facts(kUser, {Allow(kUser, 0x1f01ff)}), PlaceFault::kTrusted},
      {"another user owns it", Facts(kOtherUser, {Allow(kSystem, 0x1f01ff)}), PlaceFault::kForeignOwner},
      {"no owner at all", Facts("", {}), PlaceFault::kForeignOwner},
      {"another user may write", Facts(kSystem, {Allow(kOtherUser, 0x2)}), PlaceFault::kWritableByOthers},
      {"inherit-only write for children", Facts(kSystem, {Allow(kEveryone, 0x1f01ff, true)}), PlaceFault::kTrusted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(JudgePlace(c.facts, kUser), c.fault);
  }
}

// A missing DACL is judged writable by others even with SYSTEM as owner and no entries.
TEST(PlaceRule, NullDaclLinksAndUnknownPlacesAreNotTrusted) {
  PlaceFacts nullDacl = Facts(kSystem, {});
  nullDacl.hasDacl = false;
  EXPECT_EQ(JudgePlace(nullDacl, kUser), PlaceFault::kWritableByOthers);

  PlaceFacts twoNames = Facts(kSystem, {});
  twoNames.linkCount = 2;
  EXPECT_EQ(JudgePlace(twoNames, kUser), PlaceFault::kSeveralLinks);
  // A folder's count says how many entries point back at it, not how many names it has.
  twoNames.folder = true;
  EXPECT_EQ(JudgePlace(twoNames, kUser), PlaceFault::kTrusted);

  PlaceFacts link = Facts(kSystem, {});
  link.reparsePoint = true;
  EXPECT_EQ(JudgePlace(link, kUser), PlaceFault::kReparsePoint);

  PlaceFacts unknown = Facts(kSystem, {});
  unknown.known = false;
  EXPECT_EQ(JudgePlace(unknown, kUser), PlaceFault::kUnknown);
  // An account the token could not name trusts nobody but the fixed ones.
  EXPECT_EQ(JudgePlace(Facts(kOtherUser, {}), ""), PlaceFault::kForeignOwner);
}

TEST(PlaceRule, WrittenPlaceMustBeThePathAskedFor) {
  static constexpr struct {
    const wchar_t* asked;
    const wchar_t* askedLong;
    const wchar_t* finalPath;
    bool same;
  } kCases[] = {
      {L"C:\\ProgramData\\Log\\setup.log", L"", L"\\\\?\\C:\\ProgramData\\Log\\setup.log", true},
      {L"c:\\programdata\\LOG\\Setup.LOG", L"", L"\\\\?\\C:\\ProgramData\\Log\\setup.log", true},
      {L"C:\\PROGRA~3\\Log\\setup.log", L"C:\\ProgramData\\Log\\setup.log", L"\\\\?\\C:\\ProgramData\\Log\\setup.log",
       true},
      {L"\\\\server\\share\\setup.log", L"", L"\\\\?\\UNC\\server\\share\\setup.log", true},
      {L"\\\\?\\C:\\Log\\setup.log", L"", L"\\\\?\\C:\\Log\\setup.log", true},
      // A junction or link on the way: the file reached is another one.
      {L"C:\\ProgramData\\Log\\setup.log", L"", L"\\\\?\\C:\\Windows\\System32\\config\\x.log", false},
      {L"C:\\ProgramData\\Log\\setup.log", L"", L"\\\\?\\C:\\ProgramData\\Log\\setup.log2", false},
      {L"C:\\ProgramData\\Log\\setup.log", L"", L"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.finalPath);
    EXPECT_EQ(NamesSamePlace(c.asked, c.askedLong, c.finalPath), c.same);
    PlaceFacts facts = Facts(kSystem, {});
    facts.finalPath = c.finalPath;
    EXPECT_EQ(JudgeWrittenPlace(facts, c.asked, c.askedLong, kUser) == PlaceFault::kTrusted, c.same);
  }
}

// Cutting one byte leaves the second sub-authority that the count announces incomplete, so the
// text is empty; a revision other than 1 and a null buffer give empty text too.
TEST(PlaceRule, SidTextFromBytes) {
  const uint8_t system[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  EXPECT_EQ(SidText(system, sizeof system), "S-1-5-18");
  const uint8_t administrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 0x02, 0, 0};
  EXPECT_EQ(SidText(administrators, sizeof administrators), "S-1-5-32-544");
  const uint8_t large[] = {1, 1, 0, 0, 0, 0, 0, 5, 0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(SidText(large, sizeof large), "S-1-5-4294967295");
  EXPECT_EQ(SidText(administrators, sizeof administrators - 1), "");  // cut short
  const uint8_t badRevision[] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
  EXPECT_EQ(SidText(badRevision, sizeof badRevision), "");
  EXPECT_EQ(SidText(nullptr, 0), "");
}

}  // namespace
