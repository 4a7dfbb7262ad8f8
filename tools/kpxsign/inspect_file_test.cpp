#include "tools/kpxsign/inspect_file.h"

#include <gtest/gtest.h>

#include "tools/kpxsign/kpxsign_test_support.h"
#include "tools/kpxsign/sign_plan.h"

namespace {

using K = SignatureKind;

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
      SignPlan plan;
      plan.kinds = c.kinds;
      for (K kind : c.kinds) plan.keys.push_back(DevelopmentKey(kind == K::BinaryV2 || kind == K::TextV2 ? 5 : 2));
      Bytes signedFile;
      std::string error;
      ASSERT_EQ(PlanFailure::None, SignWithPlan(file, plan, &signedFile, &error)) << error;
      file = signedFile;
    }
    if (c.flip >= 0) file[c.flip] ^= 0x40;
    const Inspection inspection = InspectBytes(file);
    EXPECT_EQ(VerifyInspectedBytes(inspection, file), VerifiedByAnswers(inspection));
    EXPECT_EQ(c.verified, VerifiedByAnswers(inspection));
  }
}

}  // namespace
