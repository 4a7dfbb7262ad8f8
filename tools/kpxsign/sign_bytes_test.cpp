/*
 * Signs a 36-byte two-line text with development keys in each form. The output must be the input
 * plus its block, read back and verify, and repeat exactly. A BinaryV1 block may follow a BinaryV2
 * block. Wrong key sizes, existing blocks and an in-file certificate table are refused with their
 * messages.
 */
#include "tools/kpxsign/sign_bytes.h"

#include <gtest/gtest.h>

#include "tests/support/signing_fixtures.h"
#include "tools/signing/development_keys.h"

namespace {

using K = SignatureKind;

Bytes Content() {
  const std::string text = "payload line one\r\npayload line two\r\n";
  return Bytes(text.begin(), text.end());
}

// blockBytes includes the CR LF after a text block: text-v1 is 96 + 2, so its output is 36 + 98 =
// 134 bytes.
TEST(SignBytes, EachFormReadsBackAndVerifies) {
  static const struct {
    const char* form;
    K kind;
    uint32_t slot;
    size_t blockBytes;
  } kCases[] = {
      {"binary-v1", K::BinaryV1, 1, 48},
      {"binary-v2", K::BinaryV2, 6, 72},
      {"text-v1", K::TextV1, 3, 96 + 2},
      {"text-v2", K::TextV2, 7, 144 + 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.form);
    K kind;
    ASSERT_TRUE(ParseSignatureForm(c.form, &kind));
    EXPECT_EQ(c.kind, kind);
    Bytes out;
    std::string error;
    ASSERT_TRUE(SignBytes(Content(), kind, DevelopmentKey(c.slot), &out, &error)) << error;
    const Bytes content = Content();
    EXPECT_EQ(content.size() + c.blockBytes, out.size());
    EXPECT_TRUE(std::equal(content.begin(), content.end(), out.begin()));
    // The block must be found as the given kind, covering exactly the 36 content bytes.
    EXPECT_TRUE(ReadsBackAndVerifies(out, kind, Content().size()));
    // Deterministic: the same key and bytes give the same file.
    Bytes again;
    ASSERT_TRUE(SignBytes(Content(), kind, DevelopmentKey(c.slot), &again, &error));
    EXPECT_EQ(out, again);
  }
}

TEST(SignBytes, BinaryV1MayFollowBinaryV2AndSignsIt) {
  Bytes first, second;
  std::string error;
  // Slot 5 holds a key for the version 2 forms and slot 2 one for the version 1 forms, as the
  // refusal cases show.
  ASSERT_TRUE(SignBytes(Content(), K::BinaryV2, DevelopmentKey(5), &first, &error)) << error;
  ASSERT_TRUE(SignBytes(first, K::BinaryV1, DevelopmentKey(2), &second, &error)) << error;
  // 48 is the BinaryV1 block size from the first test; no CR LF follows a binary block.
  EXPECT_EQ(first.size() + 48, second.size());
  // The program prefers the version 2 block; the version 1 block covers it.
  EXPECT_TRUE(ReadsBackAndVerifies(second, K::BinaryV2, Content().size()));
  // The BinaryV1 block signs all of first: the content plus the BinaryV2 block.
  EXPECT_TRUE(BinaryV1BlockVerifies(second, first.size()));
}

TEST(SignBytes, RefusesWhatCannotBeSignedCleanly) {
  Bytes v1, v2, text;
  std::string error;
  ASSERT_TRUE(SignBytes(Content(), K::BinaryV1, DevelopmentKey(2), &v1, &error));
  ASSERT_TRUE(SignBytes(Content(), K::BinaryV2, DevelopmentKey(5), &v2, &error));
  ASSERT_TRUE(SignBytes(Content(), K::TextV1, DevelopmentKey(2), &text, &error));

  // A 0x300-byte image whose header puts the certificate table at 0x200, so the table lies inside
  // the file. The last 0x100 bytes are filled to stand in for it.
  Bytes peWithTable(0x300, 0);
  PeHeaderFields fields;
  fields.tableOffset = 0x200;  // certificate table inside the file
  WritePeHeaders(&peWithTable, fields);
  std::fill(peWithTable.begin() + 0x200, peWithTable.end(), 0xAB);

  static const char* const kWrongSize = "the key does not fit";
  static const char* const kSigned = "already carries";
  static const char* const kTable = "certificate table";
  const struct {
    const char* name;
    Bytes input;
    K kind;
    uint32_t slot;
    const char* message;
  } cases[] = {
      {"1024-bit key for a version 2 form", Content(), K::BinaryV2, 1, kWrongSize},
      {"2048-bit key for a version 1 form", Content(), K::TextV1, 5, kWrongSize},
      {"BinaryV1 on BinaryV1", v1, K::BinaryV1, 2, kSigned},
      {"BinaryV2 on BinaryV2", v2, K::BinaryV2, 5, kSigned},
      {"BinaryV2 on BinaryV1", v1, K::BinaryV2, 5, kSigned},
      {"TextV2 on TextV1", text, K::TextV2, 5, kSigned},
      {"BinaryV1 on a text block", text, K::BinaryV1, 2, kSigned},
      {"PE image with its certificate table", peWithTable, K::BinaryV2, 5, kTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // out starts non-empty so the check can see that a refused call left it untouched.
    Bytes out = {1, 2, 3};
    error.clear();
    EXPECT_FALSE(SignBytes(c.input, c.kind, DevelopmentKey(c.slot), &out, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    EXPECT_EQ((Bytes{1, 2, 3}), out);  // nothing half-made handed back
  }
}

}  // namespace
