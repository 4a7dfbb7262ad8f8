/*
 * Tests key file round trips, lenient and refused parsing, reading from disk, and the array widths
 * of generated key tables, all built on the ten development keys. Key files are made with
 * FormatKeyFile and then edited as text, so each case changes one line of a known good file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/test_paths_win.h"
#include "tools/signing/dsa_private_key.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The two-line comment puts two "# " lines before p, so every value line follows a newline, which
// WithLine relies on.
std::string SlotKeyFile(std::uint32_t slot) {
  DsaPrivateKey key;
  EXPECT_TRUE(GetDevelopmentKey(slot, &key));
  return FormatKeyFile(key, "DEVELOPMENT key\nsecond comment line");
}

// Replaces the value on the line "name = ..." of a key file.
std::string WithLine(const std::string& text, const std::string& name, const std::string& line) {
  // Finds the value line by its leading newline and keeps that line's own newline; an empty
  // replacement leaves a blank line, which the parser skips, so the component is then missing.
  const auto start = text.find("\n" + name + " = ") + 1;
  const auto end = text.find('\n', start);
  return text.substr(0, start) + line + text.substr(end);
}

TEST(KeyFile, RoundTripsEveryDevelopmentKey) {
  for (std::uint32_t slot = 1; slot <= 10; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    DsaPrivateKey original, parsed;
    ASSERT_TRUE(GetDevelopmentKey(slot, &original));
    const std::string text = FormatKeyFile(original, "DEVELOPMENT key");
    // rfind at position 0 checks that the text starts with the comment line.
    EXPECT_EQ(text.rfind("# DEVELOPMENT key\n", 0), 0u);
    ASSERT_TRUE(ParseKeyFile(text, &parsed));
    EXPECT_EQ(parsed.p, original.p);
    EXPECT_EQ(parsed.q, original.q);
    EXPECT_EQ(parsed.g, original.g);
    EXPECT_EQ(parsed.y, original.y);
    EXPECT_EQ(parsed.x, original.x);
  }
}

TEST(KeyFile, AcceptsCommentsBlankLinesLowerCaseAndLeadingZeros) {
  const std::string text = SlotKeyFile(1);
  DsaPrivateKey reference, parsed;
  ASSERT_TRUE(ParseKeyFile(text, &reference));
  // Skips the five characters "\nx = " to reach x's hex digits.
  std::string x = text.substr(text.find("\nx = ") + 5);
  x = x.substr(0, x.find('\n'));
  for (char& c : x)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // CRLF endings, a leading comment, no space before "=", extra spaces and four leading zero
  // digits must all give the same x.
  const std::string edited = "\r\n  # leading comment\r\n\r\n" + WithLine(text, "x", "x=  0000" + x + "  ");
  ASSERT_TRUE(ParseKeyFile(edited, &parsed));
  EXPECT_EQ(parsed.x, reference.x);
}

TEST(KeyFile, RefusesBrokenFiles) {
  const std::string text = SlotKeyFile(2);
  DsaPrivateKey key;
  ASSERT_TRUE(ParseKeyFile(text, &key));
  // The q line with its own newline; appended after the file's last line, it repeats q.
  const std::string q = text.substr(text.find("\nq = ") + 1, text.find('\n', text.find("\nq = ") + 1) - text.find("\nq = "));
  static constexpr struct {
    const char* name;
    const char* component;
    const char* line;  // nullptr: remove the line
  } kCases[] = {
      {"x missing", "x", nullptr},
      {"x zero", "x", "x = 00"},
      {"x not hex", "x", "x = 12G4"},
      {"odd number of digits", "x", "x = 123"},
      {"no equals sign", "x", "x 1234"},
      {"unknown name", "x", "z = 1234"},
      {"y does not match x", "y", "y = 02"},
      {"p even", "p", "p = 1234"},
      {"g of the wrong order", "g", "g = 02"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case rewrites one line of the slot 2 file; "unknown name" replaces x's line, so x is
    // missing as well.
    const std::string edited = WithLine(text, c.component, c.line ? c.line : "");
    EXPECT_FALSE(ParseKeyFile(edited, &key));
  }
  EXPECT_FALSE(ParseKeyFile(text + q, &key)) << "q repeated";
  EXPECT_FALSE(ParseKeyFile(text, nullptr));
}

TEST(KeyFile, ReadsAFileFromDisk) {
  const std::wstring folder = MakeScratchFolder(L"dsakey");
  const std::wstring path = folder + L"\\slot03.key";
  const std::string text = SlotKeyFile(3);
  std::FILE* file = _wfopen(path.c_str(), L"wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);

  DsaPrivateKey read, expected;
  EXPECT_TRUE(ReadKeyFile(path, &read));
  ASSERT_TRUE(GetDevelopmentKey(3, &expected));
  EXPECT_EQ(read.x, expected.x);
  // A path with no file behind it must give false.
  EXPECT_FALSE(ReadKeyFile(folder + L"\\missing.key", &read));
  RemoveTree(folder);
}

// Counts the bytes of one array in a generated table.
std::size_t ArrayLength(const std::string& table, const std::string& name) {
  const auto start = table.find("constexpr std::uint8_t " + name + "[] = {");
  if (start == std::string::npos)
    return 0;
  const auto end = table.find("};", start);
  std::size_t count = 0;
  // Counts "0x" between the declaration and the next "};"; once no more are found, find gives
  // npos, which is past end and ends the loop.
  for (auto at = table.find("0x", start); at < end; at = table.find("0x", at + 2))
    ++count;
  return count;
}

TEST(PublicKeyTable, WritesTheTenSlotsWithTheirFixedWidths) {
  DsaPrivateKey keys[10];
  DsaPublicKey views[10];
  for (std::uint32_t slot = 1; slot <= 10; ++slot) {
    ASSERT_TRUE(GetDevelopmentKey(slot, &keys[slot - 1]));
    views[slot - 1] = keys[slot - 1].PublicKey();
  }
  // A y with leading zero bytes still fills its slot's width.
  const Bytes shortY(keys[0].y.begin() + 3, keys[0].y.end());
  // FormatPublicKeyTable does not check y against the other numbers, so this shorter y is written,
  // padded back to 128 bytes.
  views[0].y = shortY.data();
  views[0].yLength = shortY.size();

  std::string table;
  ASSERT_TRUE(FormatPublicKeyTable(views, 10, "made for a test", &table));
  EXPECT_EQ(table.rfind("// made for a test\n", 0), 0u);
  for (int slot = 1; slot <= 10; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    const std::string name = "kSlot" + std::to_string(slot);
    // 128 bytes is a 1024-bit p for slots 1-4 and 256 bytes a 2048-bit p for slots 5-10; q takes
    // 20 or 32 bytes.
    const std::size_t modulus = slot <= 4 ? 128 : 256;
    EXPECT_EQ(ArrayLength(table, name + "P"), modulus);
    EXPECT_EQ(ArrayLength(table, name + "Q"), slot <= 4 ? 20u : 32u);
    EXPECT_EQ(ArrayLength(table, name + "G"), modulus);
    EXPECT_EQ(ArrayLength(table, name + "Y"), modulus);
  }

  std::string privateTable;
  ASSERT_TRUE(FormatPrivateKeyTable(keys, 10, "private", &privateTable));
  // x takes q's width: 20 bytes in slot 1, 32 in slot 10.
  EXPECT_EQ(ArrayLength(privateTable, "kSlot1X"), 20u);
  EXPECT_EQ(ArrayLength(privateTable, "kSlot10X"), 32u);
}

TEST(PublicKeyTable, RefusesKeysThatDoNotFitTheirSlot) {
  DsaPrivateKey small, large;
  ASSERT_TRUE(GetDevelopmentKey(1, &small));
  ASSERT_TRUE(GetDevelopmentKey(5, &large));
  DsaPublicKey views[10];
  for (int i = 0; i < 10; ++i)
    views[i] = (i < 4 ? small : large).PublicKey();
  std::string table;
  ASSERT_TRUE(FormatPublicKeyTable(views, 10, "", &table));

  // Nine differs from kKeySlotCount, so FormatKeyTable refuses before any slot is formatted.
  EXPECT_FALSE(FormatPublicKeyTable(views, 9, "", &table)) << "nine keys";
  DsaPublicKey swapped[10];
  std::copy(views, views + 10, swapped);
  swapped[0] = large.PublicKey();
  // Slot 1's 256-byte p cannot be padded to 128 bytes, so Padded returns empty.
  EXPECT_FALSE(FormatPublicKeyTable(swapped, 10, "", &table)) << "2048-bit key in slot 1";
  std::copy(views, views + 10, swapped);
  swapped[9] = small.PublicKey();
  // Slot 10 pads the 128-byte p to 256 bytes with leading zeros, so p[0] is below 0x80.
  EXPECT_FALSE(FormatPublicKeyTable(swapped, 10, "", &table)) << "1024-bit key in slot 10";
  EXPECT_FALSE(FormatPublicKeyTable(nullptr, 10, "", &table));
  EXPECT_FALSE(FormatPublicKeyTable(views, 10, "", nullptr));
}

}  // namespace
