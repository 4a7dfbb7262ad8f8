#include "tools/kpxsign/inspect_file.h"

#include <gtest/gtest.h>

#include "signature/signature_verifier.h"
#include "tests/support/signing_fixtures.h"
#include "tools/kpxsign/sign_bytes.h"
#include "tools/kpxsign/sign_plan.h"
#include "tools/signing/development_keys.h"

namespace {

using K = SignatureKind;

bool Verified(const Inspection& inspection) { return inspection.refusal == Refusal::kNone; }

// The program's verifier over the same bytes in memory (one piece, not streamed).
bool VerifierSays(const Inspection& inspection, const Bytes& file) {
  return inspection.found && inspection.block.SignedLength <= file.size() &&
         VerifySignedBytes(inspection.block, file.data(), static_cast<uint32_t>(inspection.block.SignedLength));
}

// The verdict a file is given from the inspection's own streamed digest and
// slot answers is the verifier's over the same bytes in memory.
TEST(InspectBytes, VerdictFromTheAnswersIsTheVerifiers) {
  static const struct {
    const char* name;
    std::vector<K> kinds;
    bool text;
    int flip;  // offset of a byte changed after signing; -1: none
    bool verified;
  } kCases[] = {
      {"binary-v1", {K::BinaryV1}, false, -1, true},
      {"binary-v2", {K::BinaryV2}, false, -1, true},
      {"text-v1", {K::TextV1}, true, -1, true},
      {"text-v2", {K::TextV2}, false, -1, true},
      {"binary-v2+binary-v1", {K::BinaryV2, K::BinaryV1}, false, -1, true},
      {"binary-v2, a signed byte changed", {K::BinaryV2}, false, 0x300, false},
      {"binary-v2, the checksum changed", {K::BinaryV2}, false, kTestPeHeader + 88, true},
      {"binary-v1, the checksum changed", {K::BinaryV1}, false, kTestPeHeader + 88, false},
      {"unsigned", {}, false, -1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestPeImage image;
    image.size = 0x1000;
    Bytes file = MakeTestPeImage(image);
    if (c.text) file.assign(0x1000, 'x');
    if (!c.kinds.empty()) {
      Bytes signedFile;
      std::string error;
      ASSERT_EQ(PlanFailure::None, SignWithPlan(file, DevelopmentPlan(c.kinds), &signedFile, &error)) << error;
      file = signedFile;
    }
    if (c.flip >= 0) file[c.flip] ^= 0x40;
    const Inspection inspection = InspectBytes(file);
    EXPECT_EQ(VerifierSays(inspection, file), Verified(inspection));
    EXPECT_EQ(c.verified, Verified(inspection));
  }
}

// The signer refuses text-v1 over anything but text; a file signed so by other
// means is refused when it begins with "MZ", with the reason, and only then.
TEST(InspectBytes, TextV1OverPeImageIsRefusedWithItsReason) {
  static const struct {
    const char* name;
    char first;
    bool verified;
  } kCases[] = {
      {"a PE image", 'M', false},
      {"the same bytes without the MZ", 'N', true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestPeImage image;
    image.size = 0x1000;
    Bytes file = MakeTestPeImage(image);
    file[0] = static_cast<uint8_t>(c.first);
    Bytes signedFile;
    std::string error;
    ASSERT_TRUE(SignBytes(file, K::TextV1, DevelopmentKey(2), &signedFile, &error)) << error;
    const Inspection inspection = InspectBytes(signedFile);
    ASSERT_TRUE(inspection.found);
    // The slot still accepts the signature: the refusal is the rule's alone.
    EXPECT_TRUE(inspection.answers.back().accepted);
    EXPECT_EQ(c.verified, Verified(inspection));
    EXPECT_EQ(c.verified, VerifierSays(inspection, signedFile));
    const std::string report = DescribeInspection(inspection);
    EXPECT_EQ(!c.verified, report.find("refused: text-v1 over a PE image") != std::string::npos) << report;
  }
}

// The lines a verify report adds for a signed area the program cannot hold
// and for answers the program's verifier contradicts, each ahead of the result.
TEST(DescribeInspection, RefusalLineAndDisagreementWarning) {
  static const struct {
    const char* name;
    Refusal refusal;
    bool disagree;
    const char* line;  // the line ahead of the result, if any
  } kCases[] = {
      {"verified", Refusal::kNone, false, nullptr},
      {"signed area of 2 GiB or more", Refusal::kSignedAreaTooLarge, false,
       "refused: the signed area is 2 GiB or more"},
      {"text-v1 over a PE image", Refusal::kTextV1OverPeImage, false, "refused: text-v1 over a PE image"},
      {"answers disagree", Refusal::kNone, true,
       "warning: the program's verifier and the streamed digest disagree"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Inspection inspection;
    inspection.readable = inspection.found = inspection.reading.digestComputed = true;
    inspection.block.kind = K::BinaryV2;
    inspection.block.SignedLength = 0x1000;
    inspection.answers.push_back({5, true, false});
    inspection.refusal = c.refusal;
    inspection.verified = c.refusal == Refusal::kNone && !c.disagree;
    inspection.answersDisagree = c.disagree;
    const std::string report = DescribeInspection(inspection);
    const size_t result = report.find("result: ");
    ASSERT_NE(std::string::npos, result);
    EXPECT_EQ(!inspection.verified, report.find("result: NOT verified") != std::string::npos);
    const size_t refused = report.find("refused: ");
    const size_t warning = report.find("warning: ");
    if (!c.line) {
      EXPECT_EQ(std::string::npos, refused);
      EXPECT_EQ(std::string::npos, warning);
      continue;
    }
    const size_t line = report.find(c.line);
    EXPECT_NE(std::string::npos, line) << report;
    EXPECT_LT(line, result);
  }
}

}  // namespace
