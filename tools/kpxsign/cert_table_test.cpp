/*
 * Tests for the certificate-table functions, run over PE images built by the signing fixtures.
 * They check where the entry is found for each machine and header combination, and which inputs
 * are refused as not PE. Another test writes an entry, appends alignment and a table, and reads it
 * back through FindCertificateEntry and FindSignedAreaEnd. Others cover size parsing, placement,
 * checksum clearing and the strict table checks, each over a case table under SCOPED_TRACE.
 */
#include "tools/kpxsign/cert_table.h"

#include <gtest/gtest.h>

#include "tests/support/signing_fixtures.h"

namespace {

TEST(CertificateEntry, FoundWhereTheLocatorReadsItOrRefused) {
  // entryOffset is compared only for cases expected to succeed; refused cases carry 0.
  static constexpr struct {
    const char* name;
    uint16_t machine;
    uint16_t magic;
    uint32_t directoryCount;
    uint16_t optionalHeaderSize;
    PeProblem problem;
    uint32_t entryOffset;
  } kCases[] = {
      {"PE32 i386", 0x014C, 0x010B, 16, 224, PeProblem::None, kTestPeHeader + 152},
      {"PE32+ x64", 0x8664, 0x020B, 16, 240, PeProblem::None, kTestPeHeader + 168},
      {"PE32+ IA-64", 0x0200, 0x020B, 16, 240, PeProblem::None, kTestPeHeader + 168},
      // The locator takes every other machine as PE32 and would read other bytes.
      {"PE32+ ARM64", 0xAA64, 0x020B, 16, 240, PeProblem::BadLayout, 0},
      {"x64 with a PE32 header", 0x8664, 0x010B, 16, 224, PeProblem::BadLayout, 0},
      {"four data directories", 0x014C, 0x010B, 4, 224, PeProblem::BadLayout, 0},
      {"optional header ends before the entry", 0x014C, 0x010B, 16, 128, PeProblem::BadLayout, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestPeImage image;
    image.machine = c.machine;
    image.magic = c.magic;
    image.directoryCount = c.directoryCount;
    image.optionalHeaderSize = c.optionalHeaderSize;
    CertificateEntry entry;
    std::string error;
    EXPECT_EQ(c.problem, FindCertificateEntry(MakeTestPeImage(image), &entry, &error));
    if (c.problem == PeProblem::None) {
      EXPECT_EQ(c.entryOffset, entry.entryOffset);
      // A freshly built image names no table.
      EXPECT_EQ(0u, entry.tableOffset);
      // The value the fixture image is expected to carry in its checksum field.
      EXPECT_EQ(0x12345678u, entry.checksum);
    } else {
      // Every refusal must come with a reason.
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(CertificateEntry, NotPeImages) {
  // Each variant breaks one header: the MZ, the PE signature, or the 0x3C offset.
  Bytes noMz = MakeTestPeImage({});
  noMz[0] = 'X';
  Bytes noSignature = MakeTestPeImage({});
  noSignature[kTestPeHeader] = 'Q';
  const Bytes whole = MakeTestPeImage({});
  Bytes headerBeyondEnd = MakeTestPeImage({});
  // The offset points far past the end, so the magic-bounds check refuses the image.
  PutTestUint(headerBeyondEnd, 0x3C, 0xFFFFFF00, 4);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short", {'M', 'Z', 0, 0}},
      {"no MZ", noMz},
      {"no PE signature", noSignature},
      {"PE header offset beyond the end", headerBeyondEnd},
      {"header cut short", Bytes(whole.begin(), whole.begin() + kTestPeHeader + 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertificateEntry entry;
    std::string error;
    EXPECT_EQ(PeProblem::NotPe, FindCertificateEntry(c.bytes, &entry, &error));
    // Every case, including the empty and 4-byte inputs that fail the DOS-header size check,
    // reports "not a PE image".
    EXPECT_NE(std::string::npos, error.find("not a PE image")) << error;
  }
}

// What is written is what the block locator reads, in both layouts, with the
// zero bytes in front of the table skipped.
TEST(CertificateEntry, WrittenEntryIsReadBackByTheLocator) {
  for (const TestPeLayout& layout : kTestPeLayouts) {
    // These sizes need 0, 5 and 1 bytes of padding to reach a multiple of 8.
    for (size_t size : {0x400u, 0x403u, 0x407u}) {
      SCOPED_TRACE(testing::Message() << std::hex << layout.machine << " size " << size);
      Bytes file = MakeTestPeImage(layout, size);
      CertificateEntry entry;
      std::string error;
      ASSERT_EQ(PeProblem::None, FindCertificateEntry(file, &entry, &error));
      const uint32_t padding = TableAlignmentPadding(file.size());
      EXPECT_EQ(0u, (file.size() + padding) % 8);
      // The table is placed after the padding and named as 24 bytes, before those bytes are
      // appended.
      PatchCertificateEntry(&file, entry, static_cast<uint32_t>(size + padding), 24);
      file.insert(file.end(), padding, 0);
      file.insert(file.end(), 24, 0xCC);
      CertificateEntry read;
      ASSERT_EQ(PeProblem::None, FindCertificateEntry(file, &read, &error));
      EXPECT_EQ(size + padding, read.tableOffset);
      EXPECT_EQ(24u, read.tableSize);
      EXPECT_EQ(TablePlacement::EndsFile, PlaceCertificateTable(read, file.size()));
      MemorySource memoryBytes(file);
      SourceFile memory(memoryBytes);
      // The signed area is expected to end at the original size, before the zero padding.
      EXPECT_EQ(size, FindSignedAreaEnd(memory));
    }
  }
}

// Each case names the expected substring of the error when parsing fails.
TEST(CertificateEntry, ReservedSizes) {
  static constexpr struct {
    const char* text;
    bool ok;
    uint32_t size;
    const char* message;
  } kCases[] = {
      {"1432", true, 1432, ""},
      {"8", true, 8, ""},
      {"2147483648", true, 0x80000000u, ""},
      {"0", false, 0, "outside"},
      {"2147483656", false, 0, "outside"},
      {"99999999999", false, 0, "outside"},
      {"1430", false, 0, "multiple of 8"},
      {"", false, 0, "not a decimal"},
      {"-8", false, 0, "not a decimal"},
      {"0x10", false, 0, "not a decimal"},
      {"16 ", false, 0, "not a decimal"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    uint32_t size = 0;
    std::string error;
    // "2147483656" is 2^31 + 8, just over the limit; "99999999999" has 11 digits, passes the digit
    // check, and fails the range check.
    EXPECT_EQ(c.ok, ParseReservedTableSize(c.text, &size, &error));
    if (c.ok)
      EXPECT_EQ(c.size, size);
    else
      EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// Covers each TablePlacement value, including offset 0 with a nonzero size and a zero size at the
// file end, both Elsewhere.
TEST(CertificateEntry, Placement) {
  static constexpr struct {
    uint32_t offset;
    uint32_t size;
    uint64_t fileSize;
    TablePlacement placement;
  } kCases[] = {
      {0, 0, 100, TablePlacement::None},
      {80, 20, 100, TablePlacement::EndsFile},
      {100, 24, 100, TablePlacement::Reserved},
      {80, 16, 100, TablePlacement::Elsewhere},  // bytes after the table
      {80, 40, 100, TablePlacement::Elsewhere},  // cut short
      {0, 24, 100, TablePlacement::Elsewhere},
      {100, 0, 100, TablePlacement::Elsewhere},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size << " in " << c.fileSize);
    CertificateEntry entry;
    entry.tableOffset = c.offset;
    entry.tableSize = c.size;
    EXPECT_EQ(c.placement, PlaceCertificateTable(entry, c.fileSize));
  }
}

TEST(CertificateEntry, ClearsTheChecksumOfPeImagesOnly) {
  Bytes file = MakeTestPeImage({});
  bool changed = false;
  std::string error;
  // The first call replaces the fixture's nonzero checksum, so changed is true.
  ASSERT_TRUE(ClearPeChecksumOf(&file, &changed, &error));
  EXPECT_TRUE(changed);
  Bytes expected = MakeTestPeImage({});
  PutTestUint(expected, kTestPeHeader + 88, 0, 4);
  // Only the 4 bytes at H + 88 differ from a fresh image.
  EXPECT_EQ(expected, file);
  ASSERT_TRUE(ClearPeChecksumOf(&file, &changed, &error));
  // Already zero, so the second call succeeds with changed false.
  EXPECT_FALSE(changed);
  Bytes text = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(ClearPeChecksumOf(&text, &changed, &error));
  // Input that is not PE is refused and left byte-for-byte unchanged.
  EXPECT_EQ((Bytes{'h', 'e', 'l', 'l', 'o'}), text);
}

TEST(CertificateEntry, StrictTableHoldsOneSignatureAndNothingElse) {
  // Points the entry at the current end of the file with the given size, then appends the table
  // bytes; an empty table leaves the entry reserved only.
  auto signedImage = [](std::vector<uint8_t> table, uint32_t namedSize) {
    Bytes file = MakeTestPeImage({});
    CertificateEntry entry;
    std::string error;
    EXPECT_EQ(PeProblem::None, FindCertificateEntry(file, &entry, &error));
    PatchCertificateEntry(&file, entry, static_cast<uint32_t>(file.size()), namedSize);
    file.insert(file.end(), table.begin(), table.end());
    return file;
  };
  Bytes secondEntry = MakeTestCertificateTable(64, 0);
  Bytes second = MakeTestCertificateTable(32, 0);
  // The first WIN_CERTIFICATE now claims 32 of the 64 bytes, and a second 32-byte one is copied in
  // behind it.
  PutTestUint(secondEntry, 0, 32, 4);
  std::copy(second.begin(), second.end(), secondEntry.begin() + 32);
  Bytes nonZeroPadding = MakeTestCertificateTable(64, 2);
  // The last of the 2 alignment bytes is made nonzero.
  nonZeroPadding[63] = 1;
  Bytes revision1 = MakeTestCertificateTable(64);
  // Byte 5 is the high byte of the little-endian revision, so 0x0200 becomes 0x0100.
  revision1[5] = 0x01;
  Bytes notDer = MakeTestCertificateTable(64);
  // Byte 8 is the DER tag; 0x31 is not the SEQUENCE tag 0x30.
  notDer[8] = 0x31;
  Bytes derTooLong = MakeTestCertificateTable(64);
  // The case below expects this change to make the DER length reach past the end of the file.
  derTooLong[11] += 8;
  const struct {
    const char* name;
    Bytes file;
    const char* problem;  // null: strict
  } cases[] = {
      {"as signed, 2 bytes of alignment", signedImage(MakeTestCertificateTable(1432), 1432), nullptr},
      {"as signed, no alignment", signedImage(MakeTestCertificateTable(64, 0), 64), nullptr},
      {"a second entry", signedImage(secondEntry, 64), "a second entry"},
      {"8 zero bytes after the signature", signedImage(MakeTestCertificateTable(64, 8), 64), "8 bytes follow"},
      {"non-zero padding", signedImage(nonZeroPadding, 64), "non-zero bytes"},
      {"revision 1.0", signedImage(revision1, 64), "revision 2.0"},
      {"not DER", signedImage(notDer, 64), "DER SEQUENCE"},
      {"DER longer than the table", signedImage(derTooLong, 64), "runs past"},
      {"bytes after the table", signedImage(MakeTestCertificateTable(64), 56), "no certificate table at the end"},
      {"only reserved", signedImage({}, 64), "no certificate table at the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertificateEntry entry;
    std::string problem;
    // Each image must still pass FindCertificateEntry, so only the strict check can reject it.
    ASSERT_EQ(PeProblem::None, FindCertificateEntry(c.file, &entry, &problem));
    // A null problem marks the cases expected to pass the strict check.
    EXPECT_EQ(c.problem == nullptr, IsStrictCertificateTable(c.file, entry, &problem));
    if (c.problem) {
      EXPECT_NE(std::string::npos, problem.find(c.problem)) << problem;
    }
  }
}

}  // namespace
