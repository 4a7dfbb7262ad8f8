#include "signature/digest/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "signature/digest/digest_routines.h"
#include "tests/support/digest_runtime_stand_in.h"
#include "signature/digest/sha256_transform.h"
#include "tests/support/hex.h"

// Every transform this processor runs gets the known answers, in both builds
// (the build host compiles the same transforms for kpxsign); one it cannot run
// is skipped with a message naming it.
namespace {

// The 448-bit message of the FIPS 180-4 examples, repeated to the length.
constexpr char kAlphabetPattern[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

std::string Message(const char* pattern, size_t length) {
  std::string text;
  text.reserve(length);
  for (size_t i = 0; text.size() < length; i = (i + 1) % std::char_traits<char>::length(pattern))
    text += pattern[i];
  return text;
}

std::string DigestInPieces(const std::string& message, size_t piece) {
  Sha256Context context;
  Sha256Init(&context);
  if (piece == 0) piece = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += piece)
    Sha256Update(&context, message.data() + at, std::min(piece, message.size() - at));
  uint8_t digest[32];
  Sha256Final(&context, digest);
  return ToHex(digest, sizeof(digest));
}

uint32_t ProcessorWord() {
  static const uint32_t word = DetectCpuFeatures();
  return word;
}

class Sha256Transforms : public testing::TestWithParam<Sha256Variant> {
 protected:
  void SetUp() override {
    if (!ProcessorRuns(GetParam(), ProcessorWord(), DetectShaExtensions(ProcessorWord())))
      GTEST_SKIP() << "this processor does not run the " << GetParam().name << " transform";
    runtime_.emplace(GetParam().features);
    ForceSha256Transform(GetParam().transform);
  }
  void TearDown() override { ForceSha256Transform(nullptr); }

 private:
  std::optional<ScopedDigestRuntime> runtime_;
};

TEST_P(Sha256Transforms, GiveTheStandardDigests) {
  static constexpr struct {
    const char* pattern;
    size_t length;
    const char* digest;
  } kCases[] = {
      {kAlphabetPattern, 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {kAlphabetPattern, 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kAlphabetPattern, 55, "aa353e009edbaebfc6e494c8d847696896cb8b398e0173a4b5c1b636292d87c7"},
      {kAlphabetPattern, 56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {kAlphabetPattern, 64, "c5dd4b7e36545bb4b1cd13ecfd72788685ac18c90e811c245e56979d1660b99e"},
      {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  static constexpr size_t kPieces[] = {0, 1, 63, 65};  // 0: one piece
  for (const auto& c : kCases) {
    const std::string message = Message(c.pattern, c.length);
    for (size_t piece : kPieces) {
      SCOPED_TRACE(testing::Message() << c.length << " bytes in pieces of " << piece);
      EXPECT_EQ(DigestInPieces(message, piece), c.digest);
    }
  }
}

// PeImageSha256 (what a verification runs) over every length from empty to
// a few blocks, then a long run of blocks, from every offset within 16 bytes,
// against the portable transform over the same bytes.
TEST_P(Sha256Transforms, AgreeWithPortableOverLengthsAndUnalignedBuffers) {
  std::vector<uint8_t> buffer(16 + 64 * 40);
  uint32_t seed = 0x9E3779B9;
  for (uint8_t& byte : buffer) {
    seed = seed * 1664525 + 1013904223;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 64 * 4 + 8; ++length) lengths.push_back(length);
  lengths.push_back(64 * 40);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length : lengths) {
      const uint8_t* bytes = buffer.data() + offset;
      uint8_t expected[32], actual[32];
      ForceSha256Transform(&Sha256TransformPortable);
      ASSERT_TRUE(PeImageSha256(bytes, length, expected));
      ForceSha256Transform(GetParam().transform);
      ASSERT_TRUE(PeImageSha256(bytes, length, actual));
      ASSERT_EQ(ToHex(actual, 32), ToHex(expected, 32)) << length << " bytes at offset " << offset;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Sha256Transforms, testing::ValuesIn(kSha256Variants),
                         [](const testing::TestParamInfo<Sha256Variant>& info) { return std::string(info.param.name); });

TEST(Sha256, ChoiceOfTransformFollowsTheFeatureWord) {
  static constexpr struct {
    uint32_t features;
    Sha256TransformFn expected;
  } kCases[] = {
      {0x8, &Sha256TransformSse2},
      {0x8 | 0x400 | 0x4000000, &Sha256TransformSse2},  // no SSSE3: SSE2
      {0x8 | 0x20, &Sha256TransformSsse3},
      {0x8 | 0x20 | 0x400, &Sha256TransformSsse3},  // AVX but not Intel
      {0x8 | 0x20 | 0x400 | 0x4000000, &Sha256TransformAvx},
      {0x8 | 0x20 | 0x400 | 0x800, &Sha256TransformSsse3},  // XOP: no variant of its own
      {0x8 | 0x20 | 0x400 | 0x800 | 0x4000000, &Sha256TransformAvx},
      {0x8 | 0x20 | 0x4000000, &Sha256TransformSsse3},  // Intel bit without AVX
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.features);
    EXPECT_EQ(ChooseSha256Transform(c.features), c.expected);
  }
}

TEST(Sha256, OneShotMatchesIncrementalAndFinalWipesTheContext) {
  ScopedDigestRuntime runtime(kFeaturesSse2);
  uint8_t digest[32];
  Sha256("abc", 3, digest);
  EXPECT_EQ(ToHex(digest, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, "abc", 3);
  Sha256Final(&context, digest);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&context);
  EXPECT_EQ(std::string(raw, raw + sizeof(context)), std::string(sizeof(context), '\0'));
}

}  // namespace
