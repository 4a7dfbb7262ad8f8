#include "tools/kpxsign/sign_plan.h"

#include <gtest/gtest.h>

#include "tools/kpxsign/cert_table.h"
#include "tests/support/signing_fixtures.h"
#include "tools/signing/development_keys.h"

namespace {

using K = SignatureKind;

// What an Authenticode signer does to a file whose header reserves the table:
// writes its table where the entry points, names its own size in the entry and
// rewrites the PE checksum.
Bytes AddAuthenticodeTable(Bytes file, uint32_t tableSize) {
  CertificateEntry entry;
  std::string error;
  EXPECT_EQ(PeProblem::None, FindCertificateEntry(file, &entry, &error));
  EXPECT_EQ(file.size(), entry.tableOffset);
  PatchCertificateEntry(&file, entry, entry.tableOffset, tableSize);
  PutTestUint(file, kTestPeHeader + 88, 0x00ABCDEF, 4);
  for (uint32_t i = 0; i < tableSize; ++i) file.push_back(static_cast<uint8_t>(i * 7 + 1));
  return file;
}

TEST(SignPlan, ParsesFormsAndTheBinaryPair) {
  std::vector<K> kinds;
  ASSERT_TRUE(ParseSignatureForms("binary-v2+binary-v1", &kinds));
  EXPECT_EQ((std::vector<K>{K::BinaryV2, K::BinaryV1}), kinds);
  ASSERT_TRUE(ParseSignatureForms("text-v2", &kinds));
  EXPECT_EQ((std::vector<K>{K::TextV2}), kinds);
  EXPECT_FALSE(ParseSignatureForms("binary-v1+binary-v2", &kinds));
  EXPECT_FALSE(ParseSignatureForms("binary-v2+", &kinds));
}

// The reservation survives an Authenticode signer that adds exactly the
// reserved size, in both header layouts and at every alignment. text-v2 is
// there for the plan's sake (the table's offset counts the block's CR LF):
// a text block is looked for at the file's end only, so the table hides it,
// and the command line offers the reservation with the binary forms only.
TEST(SignPlan, ReservedTableKeepsOurSignatureValid) {
  const std::vector<std::vector<K>> forms = {{K::BinaryV2}, {K::BinaryV1}, {K::BinaryV2, K::BinaryV1}, {K::TextV2}};
  for (const TestPeLayout& layout : kTestPeLayouts) {
    for (size_t size : {0x400u, 0x405u}) {
      for (const auto& kinds : forms) {
        SCOPED_TRACE(testing::Message() << std::hex << layout.machine << " size " << size << " blocks " << kinds.size()
                                        << " first " << static_cast<int>(kinds[0]));
        const Bytes original = MakeTestPeImage(layout, size);
        Bytes reserved;
        std::string error;
        ASSERT_EQ(PlanFailure::None, SignWithPlan(original, DevelopmentPlan(kinds, 1432), &reserved, &error)) << error;
        EXPECT_EQ(0u, reserved.size() % 8);
        CertificateEntry entry;
        ASSERT_EQ(PeProblem::None, FindCertificateEntry(reserved, &entry, &error));
        EXPECT_EQ(reserved.size(), entry.tableOffset);
        EXPECT_EQ(1432u, entry.tableSize);
        EXPECT_TRUE(ReadsBackAndVerifies(reserved, kinds[0], size));
        if (kinds[0] == K::TextV2) {
          EXPECT_FALSE(ReadsBackAndVerifies(AddAuthenticodeTable(reserved, 1432), kinds[0], size));
          continue;
        }

        Bytes dual = AddAuthenticodeTable(reserved, 1432);
        const bool endsWithV1 = kinds.back() == K::BinaryV1;
        if (endsWithV1) {
          // binary-v1 digests the checksum: signed as 0, it must be 0 again.
          EXPECT_EQ(kinds[0] == K::BinaryV2, ReadsBackAndVerifies(dual, kinds[0], size));
          bool changed = false;
          ASSERT_TRUE(ClearPeChecksumOf(&dual, &changed, &error));
        }
        EXPECT_TRUE(ReadsBackAndVerifies(dual, kinds[0], size));
        if (kinds.size() == 2) {
          EXPECT_TRUE(BinaryV1BlockVerifies(dual, size + kBinaryV2BlockSize));
        }

        // A table of another size changes the signed header: refused.
        Bytes wrong = AddAuthenticodeTable(reserved, 1440);
        if (endsWithV1) {
          bool changed = false;
          ClearPeChecksumOf(&wrong, &changed, &error);
        }
        EXPECT_FALSE(ReadsBackAndVerifies(wrong, kinds[0], size));
      }
    }
  }
}

TEST(SignPlan, BinaryPairWithoutReservation) {
  const std::string text = "not a PE image at all";
  const Bytes original(text.begin(), text.end());
  Bytes out;
  std::string error;
  ASSERT_EQ(PlanFailure::None, SignWithPlan(original, DevelopmentPlan({K::BinaryV2, K::BinaryV1}, 0), &out, &error))
      << error;
  EXPECT_EQ(original.size() + 72 + 48, out.size());
  EXPECT_TRUE(ReadsBackAndVerifies(out, K::BinaryV2, original.size()));
  EXPECT_TRUE(BinaryV1BlockVerifies(out, original.size() + 72));
}

// A PE image whose header names a certificate table at `offset`.
Bytes WithCertificateEntry(const Bytes& pe, uint32_t offset, uint32_t size) {
  Bytes file = pe;
  CertificateEntry entry;
  std::string error;
  EXPECT_EQ(PeProblem::None, FindCertificateEntry(file, &entry, &error));
  PatchCertificateEntry(&file, entry, offset, size);
  return file;
}

SignPlan Md5NotAllowed(const std::vector<K>& kinds) {
  SignPlan plan = DevelopmentPlan(kinds, 0);
  plan.allowMd5 = false;
  return plan;
}

TEST(SignPlan, RefusesWithTheRightReason) {
  const std::string text = "plain text\r\n";
  const Bytes plain(text.begin(), text.end());
  const Bytes pe = MakeTestPeImage({});
  // The header names a table inside the file, or one reserved at its end.
  const Bytes peWithTable = WithCertificateEntry(pe, 0x300, 0x100);
  const Bytes peReserved = WithCertificateEntry(pe, 0x400, 8);
  Bytes peSigned;
  std::string error;
  ASSERT_EQ(PlanFailure::None, SignWithPlan(pe, DevelopmentPlan({K::BinaryV2}, 0), &peSigned, &error));
  Bytes binaryText = plain;
  binaryText[4] = 0x0F;
  SignPlan twoKindsOneKey = DevelopmentPlan({K::BinaryV2, K::BinaryV1}, 0);
  twoKindsOneKey.keys.pop_back();
  SignPlan wrongKey = DevelopmentPlan({K::BinaryV1}, 1432);
  wrongKey.keys[0] = DevelopmentKey(5);

  const struct {
    const char* name;
    Bytes input;
    SignPlan plan;
    PlanFailure failure;
    const char* message;
  } cases[] = {
      {"reservation on a non-PE file", plain, DevelopmentPlan({K::BinaryV2}, 1432), PlanFailure::NotPe,
       "not a PE image"},
      {"reservation on a PE with its table", peWithTable, DevelopmentPlan({K::BinaryV2}, 1432),
       PlanFailure::CertificateTable, "already names"},
      {"reservation on a reserved PE", peReserved, DevelopmentPlan({K::BinaryV2}, 1432), PlanFailure::CertificateTable,
       "already names"},
      {"PE with its table, no reservation", peWithTable, DevelopmentPlan({K::BinaryV2}, 0),
       PlanFailure::CertificateTable, "before the certificate table"},
      {"reservation after the first block", peSigned, DevelopmentPlan({K::BinaryV1}, 1432), PlanFailure::Refused,
       "binary-v2+binary-v1"},
      {"text-v1 over a control byte", binaryText, DevelopmentPlan({K::TextV1}, 0), PlanFailure::Refused,
       "offset 4 holds byte 0x0F"},
      {"text-v1 over a PE image", pe, DevelopmentPlan({K::TextV1}, 0), PlanFailure::Refused,
       "offset 2 holds byte 0x00"},
      {"a key short", plain, twoKindsOneKey, PlanFailure::Key, "one key"},
      {"a 2048-bit key for binary-v1", pe, wrongKey, PlanFailure::Key, "does not fit"},
      {"binary-v1 alone over a PE image", pe, Md5NotAllowed({K::BinaryV1}), PlanFailure::Refused, "--allow-md5"},
      {"binary-v1 alone over MZ only", Bytes{'M', 'Z'}, Md5NotAllowed({K::BinaryV1}), PlanFailure::Refused,
       "only digest is MD5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = {1, 2, 3};
    error.clear();
    EXPECT_EQ(c.failure, SignWithPlan(c.input, c.plan, &out, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    EXPECT_EQ((Bytes{1, 2, 3}), out);
  }
  // text-v2 digests every byte: binary content is fine there.
  Bytes out;
  EXPECT_EQ(PlanFailure::None, SignWithPlan(binaryText, DevelopmentPlan({K::TextV2}, 0), &out, &error)) << error;
}

// A lone binary-v1 block over a PE image needs allowMd5; other files, and the
// pair (whose binary-v2 block digests with SHA-256), do not.
TEST(SignPlan, Md5OnlySignatureOfPeImageOnlyWhenAllowed) {
  const std::string text = "MY text\r\n";
  const Bytes plain(text.begin(), text.end());
  const Bytes pe = MakeTestPeImage({});
  const struct {
    const char* name;
    Bytes input;
    std::vector<K> kinds;
    uint32_t reserved;
    bool allowMd5;
    PlanFailure failure;
  } kCases[] = {
      {"binary-v1, PE image", pe, {K::BinaryV1}, 0, false, PlanFailure::Refused},
      {"binary-v1, PE image, a table reserved", pe, {K::BinaryV1}, 1432, false, PlanFailure::Refused},
      {"binary-v1, PE image, allowed", pe, {K::BinaryV1}, 1432, true, PlanFailure::None},
      {"binary-v1, text", plain, {K::BinaryV1}, 0, false, PlanFailure::None},
      {"binary-v2+binary-v1, PE image", pe, {K::BinaryV2, K::BinaryV1}, 0, false, PlanFailure::None},
      {"binary-v2, PE image", pe, {K::BinaryV2}, 0, false, PlanFailure::None},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SignPlan plan = DevelopmentPlan(c.kinds, c.reserved);
    plan.allowMd5 = c.allowMd5;
    Bytes out;
    std::string error;
    EXPECT_EQ(c.failure, SignWithPlan(c.input, plan, &out, &error)) << error;
    if (c.failure == PlanFailure::None) {
      EXPECT_TRUE(ReadsBackAndVerifies(out, c.kinds[0], c.input.size()));
    }
  }
}

}  // namespace
