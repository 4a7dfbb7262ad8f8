// kpxsign.exe holds its streamed verdict against the program's own verifier,
// which reads the file by its path. The two are made to disagree by handing
// InspectFile other bytes than the file at the path holds: a disagreement in
// either direction must end as not verified.
#include "tools/kpxsign/inspect_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/signing_fixtures.h"
#include "tests/support/test_paths_win.h"

namespace {

TEST(InspectFile, AnswersThatDisagreeAreARefusal) {
  TestPeImage image;
  image.size = 0x1000;
  Bytes good;
  std::string error;
  ASSERT_EQ(PlanFailure::None,
            SignWithPlan(MakeTestPeImage(image), DevelopmentPlan({SignatureKind::BinaryV2}), &good, &error))
      << error;
  Bytes changed = good;
  changed[0x300] ^= 0x40;
  const ScratchFolder scratch;
  const std::wstring goodPath = scratch.File(L"good.dll");
  const std::wstring changedPath = scratch.File(L"changed.dll");
  WriteWholeFile(goodPath, good);
  WriteWholeFile(changedPath, changed);

  static const struct {
    const char* name;
    bool streamedGood;  // the bytes streamed are the good ones
    bool pathGood;      // the path the verifier reads names the good file
    bool verified;
    bool disagree;
  } kCases[] = {
      {"both accept", true, true, true, false},
      {"the streamed digest accepts, the verifier refuses", true, false, false, true},
      {"the streamed digest refuses, the verifier accepts", false, true, false, true},
      {"both refuse", false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Inspection inspection = InspectFile(c.pathGood ? goodPath : changedPath, c.streamedGood ? good : changed);
    ASSERT_TRUE(inspection.found);
    EXPECT_EQ(c.verified, inspection.verified);
    EXPECT_EQ(c.disagree, inspection.answersDisagree);
    const std::string report = DescribeInspection(inspection);
    EXPECT_EQ(!c.verified, report.find("result: NOT verified") != std::string::npos) << report;
    EXPECT_EQ(c.disagree, report.find("warning: the program's verifier and the streamed digest disagree") !=
                              std::string::npos)
        << report;
  }
}

}  // namespace
