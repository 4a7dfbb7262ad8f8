/*
 * Tests the pure permission decisions against tables of inputs and expected phrases, and checks
 * that SecretBytes keeps only the first line and leaves no byte of what it held once destroyed.
 */
#include "tools/pkcs11/pin_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

namespace {

TEST(PinFile, AModeThatLetsGroupOrOthersInIsRefused) {
  // Each mode includes the regular-file bits 0100000, as st_mode would. Only a group or others bit
  // makes a case refused.
  static const struct {
    uint32_t mode;
    const char* open;  // empty: private
  } kCases[] = {
      {0100600, ""}, {0100400, ""}, {0100700, ""}, {0100644, "mode 0644"},
      {0100640, "mode 0640"}, {0100604, "mode 0604"}, {0100620, "mode 0620"}, {0104601, "mode 4601"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(c.open, PosixModeOpenToOthers(c.mode));
  }
}

TEST(PinFile, AnAccessListThatLetsOthersReadIsRefused) {
  const std::string owner = "S-1-5-21-0-0-0-1000";
  // allow, inherit-only, SID, mask
  const AccessEntry ownerFull{true, false, owner, 0x1f01ff};
  const AccessEntry system{true, false, "S-1-5-18", 0x1f01ff};
  // Administrators hold GENERIC_READ but are skipped because of their SID, just like SYSTEM and
  // the owner.
  const AccessEntry administrators{true, false, "S-1-5-32-544", 0x80000000};
  const AccessEntry everyoneReads{true, false, "S-1-1-0", 0x1200a9};
  const AccessEntry usersGeneric{true, false, "S-1-5-32-545", 0x80000000};
  const AccessEntry anotherAll{true, false, "S-1-5-21-1-2-3-1001", 0x10000000};
  // 0x2 shares no bit with the three read bits, so this entry does not count as a read.
  const AccessEntry everyoneWritesOnly{true, false, "S-1-1-0", 0x2};
  const AccessEntry everyoneDenied{false, false, "S-1-1-0", 0x1f01ff};
  const AccessEntry inheritedOnly{true, true, "S-1-1-0", 0x1f01ff};
  struct Case {
    const char* name;
    bool hasList;
    std::vector<AccessEntry> entries;
    const char* open;
  };
  // An empty list that exists lets nobody in, while a missing list (hasList false) lets everybody
  // in.
  const std::vector<Case> cases = {
      {"owner, SYSTEM, Administrators", true, {ownerFull, system, administrators}, ""},
      {"an empty list", true, {}, ""},
      {"no list at all", false, {}, "it has no access list: everybody may read it"},
      {"Everyone may read", true, {ownerFull, everyoneReads}, "its access list lets S-1-1-0 read it"},
      {"Users by GENERIC_READ, another by GENERIC_ALL", true, {usersGeneric, ownerFull, anotherAll},
       "its access list lets S-1-5-32-545, S-1-5-21-1-2-3-1001 read it"},
      {"named twice, shown once", true, {everyoneReads, everyoneReads}, "its access list lets S-1-1-0 read it"},
      {"write without read", true, {ownerFull, everyoneWritesOnly}, ""},
      {"a deny entry grants nothing", true, {ownerFull, everyoneDenied}, ""},
      {"for children only", true, {ownerFull, inheritedOnly}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.open, AccessListOpenToOthers(owner, c.hasList, c.entries));
  }
}

TEST(SecretBytes, KeepsTheFirstLineAndWipesAllItHeld) {
  // Placement new into raw storage lets the bytes be inspected after the explicit destructor runs.
  alignas(SecretBytes) unsigned char storage[sizeof(SecretBytes)];
  auto* secret = new (storage) SecretBytes;
  const char text[] = "4321\r\nrest of the file";
  // Copies without the terminating null, so the buffer holds exactly 24 bytes.
  std::copy(text, text + sizeof text - 1, secret->buffer());
  secret->Resize(sizeof text - 1);
  secret->KeepFirstLine();
  EXPECT_EQ("4321", std::string(reinterpret_cast<const char*>(secret->data()), secret->size()));
  secret->~SecretBytes();
  // Neither the kept line nor the text after the line end may survive destruction.
  const std::string left(reinterpret_cast<const char*>(storage), sizeof storage);
  EXPECT_EQ(std::string::npos, left.find("4321"));
  EXPECT_EQ(std::string::npos, left.find("rest of"));
}

}  // namespace
