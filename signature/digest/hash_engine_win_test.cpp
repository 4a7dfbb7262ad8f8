#include "signature/digest/hash_engine.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/digest_runtime_stand_in.h"
#include "signature/digest/sha256.h"
#include "tests/support/hex.h"

namespace {

constexpr uint32_t kStaging = kFeaturesSse2 | kCpuHashEngine;
constexpr uint32_t kMultiBlock = kFeaturesSse2 | kCpuHashEngine | kCpuHashEngineMultiBlock;

std::vector<uint8_t> Pattern(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return data;
}

std::string PortableDigest(const std::vector<uint8_t>& data) {
  ScopedDigestRuntime runtime(kFeaturesPortable);
  uint8_t digest[32];
  Sha256(data.data(), data.size(), digest);
  return ToHex(digest, 32);
}

std::string DigestInPieces(const std::vector<uint8_t>& data, size_t piece) {
  Sha256Context context;
  Sha256Init(&context);
  EXPECT_NE(context.stage, nullptr);
  for (size_t at = 0; at < data.size(); at += piece)
    Sha256Update(&context, data.data() + at, std::min(piece, data.size() - at));
  uint8_t digest[32];
  Sha256Final(&context, digest);
  return ToHex(digest, 32);
}

TEST(HashEngine, StagingModeAbsorbsQuantaAndLongTails) {
  // One update of `length` bytes; the engine takes whole quanta (16 KiB) and a
  // remaining run of at least 1024 bytes, the software transform the rest.
  static constexpr struct {
    size_t length;
    size_t engineBytes;
    int engineRuns;
  } kCases[] = {
      {960, 0, 0},               // below 1024: software only
      {1023, 0, 0},              // 960 whole-block bytes
      {1024, 1024, 1},           // exactly 1024: engine
      {5000, 4992, 1},           // below the quantum
      {16384, 16384, 1},         // the quantum
      {16384 + 1000, 16384, 1},  // quantum + short tail
      {16384 + 1024, 17408, 2},  // quantum + long tail
      {2 * 16384 + 1500, 2 * 16384 + 1472, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes");
    const std::vector<uint8_t> data = Pattern(c.length);
    const std::string expected = PortableDigest(data);
    ScopedDigestRuntime runtime(kStaging);
    EXPECT_EQ(DigestInPieces(data, data.size() + 1), expected);
    EXPECT_EQ(g_digestTest.engineBytes, c.engineBytes);
    EXPECT_EQ(g_digestTest.engineRuns, c.engineRuns);
    EXPECT_EQ(g_digestTest.misalignedStates, 0);
    EXPECT_EQ(g_digestTest.reservationsLive, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

TEST(HashEngine, MultiBlockModeAbsorbsEveryBlock) {
  static constexpr struct {
    size_t length;
    size_t piece;
  } kCases[] = {{0, 1}, {55, 55}, {64, 64}, {1000, 1000}, {40000, 40000}, {40000, 65}, {3000, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes in pieces of " << c.piece);
    const std::vector<uint8_t> data = Pattern(c.length);
    const std::string expected = PortableDigest(data);
    ScopedDigestRuntime runtime(kMultiBlock);
    EXPECT_EQ(DigestInPieces(data, c.piece), expected);
    // Padding included: the engine compresses every block of the message.
    EXPECT_EQ(g_digestTest.engineBytes, (c.length + 8) / 64 * 64 + 64);
    EXPECT_EQ(g_digestTest.reservations, 0);
    EXPECT_EQ(g_digestTest.misalignedStates, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

TEST(HashEngine, StagingInPiecesGivesThePortableDigest) {
  const std::vector<uint8_t> data = Pattern(3 * 16384 + 777);
  const std::string expected = PortableDigest(data);
  for (size_t piece : {size_t{1}, size_t{65}, size_t{20000}}) {
    SCOPED_TRACE(testing::Message() << "pieces of " << piece);
    ScopedDigestRuntime runtime(kStaging);
    EXPECT_EQ(DigestInPieces(data, piece), expected);
    EXPECT_EQ(g_digestTest.reservationsLive, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

TEST(HashEngine, StageRecordAndStagingBufferLayout) {
  static constexpr struct {
    uint32_t pageSize;
    uint32_t quantum;
  } kCases[] = {{4096, 16384}, {8192, 16384}, {12288, 24576}, {65536, 65536}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "page " << c.pageSize);
    ScopedDigestRuntime runtime(kStaging, c.pageSize);
    HashEngineStage* stage = CreateHashEngineStage(32);
    ASSERT_NE(stage, nullptr);
    const uintptr_t record = reinterpret_cast<uintptr_t>(stage);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stage->stateCopy), (record + 47) & ~uintptr_t{15});
    EXPECT_EQ(stage->blockSize, 64u);
    EXPECT_EQ(stage->stateSize, 32u);
    EXPECT_EQ(stage->quantum, c.quantum);
    EXPECT_EQ(stage->reservationSize, c.pageSize + c.quantum);
    EXPECT_EQ(stage->stagingStart + stage->quantum, stage->committedEnd);
    EXPECT_EQ(stage->committedEnd, stage->reservationBase + c.quantum);
    MEMORY_BASIC_INFORMATION guard;
    ASSERT_NE(VirtualQuery(stage->committedEnd, &guard, sizeof(guard)), 0u);
    EXPECT_EQ(guard.State, static_cast<DWORD>(MEM_RESERVE));  // never committed
    ReleaseHashEngineStage(stage);
    EXPECT_EQ(g_digestTest.reservationsLive, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

TEST(HashEngine, NoStageWhenStagingCannotBeMade) {
  static constexpr struct {
    const char* what;
    uint32_t features;
    uint32_t pageSize;
    int failReserve;
    int failCommit;
    bool stage;
  } kCases[] = {
      {"reservation fails, no multi-block mode", kStaging, 4096, 1, 0, false},
      {"commit fails", kStaging, 4096, 0, 1, false},
      {"page of 1024 bytes", kStaging, 1024, 0, 0, false},
      {"multi-block mode needs no pages", kMultiBlock, 4096, 1, 1, true},
      {"no engine bit", kFeaturesSse2, 4096, 0, 0, false},
  };
  const std::vector<uint8_t> data = Pattern(40000);
  const std::string expected = PortableDigest(data);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    ScopedDigestRuntime runtime(c.features, c.pageSize);
    g_digestTest.failReserve = c.failReserve;
    g_digestTest.failCommit = c.failCommit;
    Sha256Context context;
    Sha256Init(&context);
    EXPECT_EQ(context.stage != nullptr, c.stage);
    Sha256Update(&context, data.data(), data.size());
    uint8_t digest[32];
    Sha256Final(&context, digest);
    EXPECT_EQ(ToHex(digest, 32), expected);
    EXPECT_EQ(g_digestTest.reservationsLive, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

TEST(HashEngine, AnEngineThatIsNotStoppedByTheGuardPageIsNotTrusted) {
  const std::vector<uint8_t> data = Pattern(2 * 16384 + 2048);
  const std::string expected = PortableDigest(data);
  ScopedDigestRuntime runtime(kStaging);
  g_digestTest.engineIgnoresGuard = true;
  EXPECT_EQ(DigestInPieces(data, data.size()), expected);
  EXPECT_EQ(g_digestTest.engineRuns, 1);  // the first run showed it; no more runs
  EXPECT_EQ(g_digestTest.reservationsLive, 0);
}

}  // namespace
