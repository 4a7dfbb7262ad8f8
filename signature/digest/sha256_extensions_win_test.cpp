#include "signature/digest/sha256_extensions.h"

#include <gtest/gtest.h>

#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "tests/support/digest_runtime_stand_in.h"

namespace {

// Stand-ins for the SHA-extensions transform on a processor that gets it wrong.
void IllegalInstruction(Sha256Context*, const uint8_t*, size_t) { __builtin_trap(); }

void FirstBlockOnly(Sha256Context* context, const uint8_t* blocks, size_t count) {
  Sha256TransformPortable(context, blocks, 1);
}

void LastWordWrong(Sha256Context* context, const uint8_t* blocks, size_t count) {
  Sha256TransformPortable(context, blocks, count);
  context->state[7] ^= 1;
}

TEST(Sha256SelfTest, PassesOnlyACorrectTransform) {
  ScopedDigestRuntime runtime(kFeaturesAvx);
  const GuardedInvokerFn invoke = GetDigestRuntime().invokeGuarded;
  static constexpr struct {
    const char* what;
    Sha256TransformFn transform;
    bool passes;
  } kCases[] = {
      {"portable", &Sha256TransformPortable, true},
      {"faults with an illegal instruction", &IllegalInstruction, false},
      {"ignores all blocks but the first", &FirstBlockOnly, false},
      {"one state bit wrong", &LastWordWrong, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.passes, Sha256TransformPassesSelfTest(c.transform, invoke));
  }
  EXPECT_FALSE(Sha256TransformPassesSelfTest(&Sha256TransformPortable, nullptr)) << "no guard, no trust";
}

class ShaExtensionsChoice : public testing::Test {
 protected:
  ScopedDigestRuntime runtime_{kFeaturesAvx};
};

TEST_F(ShaExtensionsChoice, NotReportedKeepsTheFeatureWordsChoice) {
  EXPECT_FALSE(SetDigestShaExtensions(false));
  EXPECT_FALSE(GetDigestRuntime().shaExtensions);
  EXPECT_EQ(SelectSha256Transform(), &Sha256TransformAvx);
}

// Reported but without a guard to run the self-test under: not chosen.
TEST_F(ShaExtensionsChoice, NoGuardedInvokerMeansNoSelfTestAndNoChoice) {
  DigestRuntime unguarded = GetDigestRuntime();
  unguarded.invokeGuarded = nullptr;
  ReplaceDigestRuntime(unguarded);
  EXPECT_FALSE(SetDigestShaExtensions(true));
  EXPECT_EQ(SelectSha256Transform(), &Sha256TransformAvx);
}

// Where the processor lacks the extensions, claiming them anyway runs the
// self-test into an illegal instruction, which the guard absorbs.
TEST_F(ShaExtensionsChoice, ReportedIsChosenExactlyWhereTheProcessorRunsIt) {
  const bool processorHasSha = DetectShaExtensions(DetectCpuFeatures());
  EXPECT_EQ(processorHasSha, SetDigestShaExtensions(true));
  EXPECT_EQ(SelectSha256Transform(), processorHasSha ? &Sha256TransformShaExtensions : &Sha256TransformAvx);
}

TEST_F(ShaExtensionsChoice, ChosenAheadOfEverySimdTransformButNotWithoutSse2) {
  static constexpr struct {
    uint32_t features;
    Sha256TransformFn expected;
  } kCases[] = {
      {kFeaturesAvx, &Sha256TransformShaExtensions},
      {kFeaturesSsse3, &Sha256TransformShaExtensions},
      {kFeaturesPortable, &Sha256TransformPortable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.features);
    DigestRuntime runtime = GetDigestRuntime();
    runtime.cpuFeatures = c.features;
    runtime.shaExtensions = true;
    ReplaceDigestRuntime(runtime);
    EXPECT_EQ(SelectSha256Transform(), c.expected);
  }
}

TEST_F(ShaExtensionsChoice, ForcedTransformWinsUntilCleared) {
  ForceSha256Transform(&Sha256TransformSse2);
  EXPECT_EQ(SelectSha256Transform(), &Sha256TransformSse2);
  ForceSha256Transform(nullptr);
  EXPECT_EQ(SelectSha256Transform(), &Sha256TransformAvx);
}

}  // namespace
