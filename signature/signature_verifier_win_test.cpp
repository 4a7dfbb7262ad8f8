#include "signature/signature_verifier_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/verification_rules.h"
#include "tests/support/verifier_fixture_win.h"

namespace {

using namespace verifier_fixture;

TEST_F(VerifierTest, EachKindVerifiesWithTheSlotsOfItsOrderOnly) {
  for (const KindCase& c : kKinds) {
    const Bytes original = c.pe ? PeFile() : TextFile();
    for (uint32_t slot : c.slots) {
      SCOPED_TRACE(testing::Message() << RuleFor(c.kind).name << " slot " << slot);
      EXPECT_TRUE(VerifyBytes(Signed(original, c.kind, slot)));
    }
    for (uint32_t slot : c.refusedSlots) {
      if (!slot) continue;
      SCOPED_TRACE(testing::Message() << RuleFor(c.kind).name << " slot " << slot);
      EXPECT_FALSE(VerifyBytes(Signed(original, c.kind, slot)));
    }
  }
}

TEST_F(VerifierTest, UnsignedAndEmptyFilesAreRefused) {
  EXPECT_FALSE(VerifyBytes(PeFile()));
  EXPECT_FALSE(VerifyBytes(TextFile()));
  EXPECT_FALSE(VerifyBytes(Bytes{}));
  EXPECT_FALSE(VerifyFileSignature((scratch_ + L"\\missing.dll").c_str()));
}

TEST_F(VerifierTest, ChangedSignedByteIsRefusedExceptThePeChecksum) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(RuleFor(c.kind).name);
    const Bytes original = c.pe ? PeFile() : TextFile();
    const Bytes good = Signed(original, c.kind, c.slots[0]);
    // A byte that TextV1's filter keeps: a letter of the text or a header byte.
    for (size_t offset : {size_t{2}, original.size() / 2, original.size() - 3}) {
      Bytes changed = good;
      changed[offset] ^= 0x01;
      if (c.kind == K::TextV1 && (changed[offset] < 0x20 || changed[offset] > 0x7F)) continue;
      SCOPED_TRACE(offset);
      EXPECT_FALSE(VerifyBytes(changed));
    }
    // A changed signature byte.
    Bytes badSignature = good;
    badSignature[original.size() + (c.kind == K::TextV1 || c.kind == K::TextV2 ? 9 : 1)] ^= 0x04;
    EXPECT_FALSE(VerifyBytes(badSignature));
  }
  // The four checksum bytes of the PE optional header do not count for the
  // version 2 kinds, and do for BinaryV1.
  const Bytes image = PeFile();
  const size_t checksum = PeHeaderOffset(image) + 88;
  for (K kind : {K::BinaryV2, K::BinaryV1}) {
    Bytes changed = Signed(image, kind, kind == K::BinaryV2 ? 6 : 2);
    changed[checksum] ^= 0x5A;
    changed[checksum + 3] ^= 0x11;
    EXPECT_EQ(kind == K::BinaryV2, VerifyBytes(changed)) << RuleFor(kind).name;
  }
}

TEST_F(VerifierTest, TextV1IgnoresLineEndsTabsAndNonAsciiBytes) {
  const Bytes good = Signed(TextFile(), K::TextV1, 2);
  const std::string signedText(good.begin(), good.end());
  std::string changed;
  for (char c : signedText.substr(0, TextFile().size()))
    if (c != '\r' && c != '\t' && static_cast<unsigned char>(c) < 0x80) changed += c;
  changed += "\x01\xFF";
  changed += signedText.substr(TextFile().size());
  EXPECT_TRUE(VerifyBytes(Bytes(changed.begin(), changed.end())));
  // TextV2 digests every byte: the same change refuses it.
  const Bytes v2 = Signed(TextFile(), K::TextV2, 5);
  std::string v2Text(v2.begin(), v2.end());
  v2Text.erase(v2Text.find('\r'), 1);
  EXPECT_FALSE(VerifyBytes(Bytes(v2Text.begin(), v2Text.end())));
}

// Over a PE image the text-v1 digest leaves the code unsigned: the file is
// refused even though its slot accepts the signature. Text that happens to
// begin with "MZ" is a file beginning with "MZ" too; the other forms are not
// touched by the rule.
TEST_F(VerifierTest, TextV1OverAFileBeginningWithMzIsRefused) {
  Bytes mzText = TextFile();
  mzText[0] = 'M';
  mzText[1] = 'Z';
  static const struct {
    const char* name;
    K kind;
    uint32_t slot;
    bool pe;
    bool mz;
    bool verified;
  } kCases[] = {
      {"text-v1, PE image", K::TextV1, 2, true, false, false},
      {"text-v1, text beginning with MZ", K::TextV1, 2, false, true, false},
      {"text-v1, text", K::TextV1, 2, false, false, true},
      {"text-v2, PE image", K::TextV2, 5, true, false, true},
      {"binary-v1, PE image", K::BinaryV1, 2, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes original = c.pe ? PeFile() : c.mz ? mzText : TextFile();
    EXPECT_EQ(c.verified, VerifyBytes(Signed(original, c.kind, c.slot)));
  }
}

TEST_F(VerifierTest, BytesAfterTheBlockWithinTheLimitsDoNotMatter) {
  Bytes text = Signed(TextFile(), K::TextV2, 7);
  text.insert(text.end(), 100, ' ');
  EXPECT_TRUE(VerifyBytes(text));

  // A certificate table after a BinaryV2 block, 4 bytes of alignment between.
  // The header names the table before signing, as the signed bytes include it.
  Bytes unsignedImage = PeFile();
  const uint32_t table = static_cast<uint32_t>(unsignedImage.size() + kBinaryV2BlockSize + 4);
  const size_t entry = PeHeaderOffset(unsignedImage) + 152;
  for (int i = 0; i < 4; ++i) unsignedImage[entry + i] = static_cast<uint8_t>(table >> (8 * i));
  Bytes image = Signed(unsignedImage, K::BinaryV2, 5);
  image.insert(image.end(), 4, 0);
  ASSERT_EQ(table, image.size());
  image.insert(image.end(), 64, 0xAB);
  EXPECT_TRUE(VerifyBytes(image));
}

}  // namespace
