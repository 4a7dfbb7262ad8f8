#include "cmnos/cpu/hash_engine_step.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cryptopp/sha.h>

#include <cstring>
#include <string>

#include "cmnos/cpu/cpu_feature_bits.h"
#include "tests/support/fake_cpuid_win.h"

using namespace cpu_feature;

namespace {

constexpr uint32_t kHashPair = 3u << 10, kMontgomeryPair = 3u << 12, kCryptPair = 3u << 6;
constexpr uint32_t kNanoSignature = 0x000006F2;
constexpr uint32_t kEstherSignature = 0x000006A9;

TEST(HashEngineStepTest, CandidateBitsFromTheCentaurLeaves) {
  static constexpr struct {
    uint32_t highest, edx, signature, bits;
  } kCases[] = {
      {0xC0000000, kHashPair | kMontgomeryPair | kCryptPair, kEstherSignature, 0},
      {0x00000016, kHashPair, kEstherSignature, 0},
      {0xC0000001, kHashPair, kEstherSignature, kViaHash},
      {0xC0000001, kHashPair, kNanoSignature, kViaHash | kViaHashMultiBlock},
      {0xC0000002, kHashPair, 0x000006FD, kViaHash | kViaHashMultiBlock},
      {0xC0000001, 0, kNanoSignature, 0},
      {0xC0000001, 1u << 10, kEstherSignature, 0},  // present but not enabled
      {0xC0000001, 1u << 11, kEstherSignature, 0},
      {0xC0000001, kMontgomeryPair, kEstherSignature, kViaMontgomery},
      {0xC0000001, 1u << 12, kEstherSignature, 0},
      {0xC0000001, kCryptPair, kEstherSignature, kViaCrypt},
      {0xC0000001, 1u << 6, kEstherSignature, 0},
      {0xC0000001, kHashPair | kMontgomeryPair | kCryptPair, kEstherSignature,
       kViaHash | kViaMontgomery | kViaCrypt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.highest << " " << c.edx << " " << c.signature);
    EXPECT_EQ(c.bits, HashEngineCandidateBits(c.highest, c.edx, c.signature));
  }
}

// A software model of a Centaur processor's hash engine (its CPUID leaves
// are a FakeProcessor's).
struct FakeVia {
  enum class Answer { kCorrect, kFault, kDamaged } answer = Answer::kCorrect;
  int damagedWord = 0;  // the state word changed after the SHA-256 operation
  std::string calls;
  bool operandsAsDocumented = true;
};
FakeVia* g_via = nullptr;

bool CountingBytes(const void* bytes) {
  for (int i = 0; i < 64; ++i)
    if (static_cast<const uint8_t*>(bytes)[i] != i) return false;
  return true;
}

// The engine's state is the hash's words in processor order. SHA-1 leaves a
// 32-byte state: its five words, then three zero words. The complete form
// pads the message (count bytes) as the final blocks; the multi-block form
// absorbs count blocks. The transforms are Crypto++'s, so the self-test's
// known answers are checked against a computation of their own.
void Compress(bool sha256, uint32_t* state, const uint8_t* block) {
  CryptoPP::word32 words[16];
  for (int i = 0; i < 16; ++i)
    words[i] = CryptoPP::word32{block[4 * i]} << 24 | block[4 * i + 1] << 16 | block[4 * i + 2] << 8 | block[4 * i + 3];
  alignas(16) CryptoPP::word32 digest[8];
  std::memcpy(digest, state, sizeof digest);
  if (sha256)
    CryptoPP::SHA256::Transform(digest, words);
  else
    CryptoPP::SHA1::Transform(digest, words);
  std::memcpy(state, digest, sha256 ? 32 : 20);
}

void ModelEngine(bool sha256, bool complete, const uint8_t* input, uint32_t* state, uint32_t count) {
  const uint32_t length = complete ? count : count * 64;
  uint32_t offset = 0;
  for (; offset + 64 <= length; offset += 64) Compress(sha256, state, input + offset);
  if (complete) {
    uint8_t tail[128] = {};
    const uint32_t rest = length - offset;
    std::memcpy(tail, input + offset, rest);
    tail[rest] = 0x80;
    const uint32_t tailLength = rest < 56 ? 64 : 128;
    const uint64_t bits = uint64_t{length} * 8;
    for (int i = 0; i < 8; ++i) tail[tailLength - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (uint32_t at = 0; at < tailLength; at += 64) Compress(sha256, state, tail + at);
  }
  if (!sha256) state[5] = state[6] = state[7] = 0;
}

void Engine(char name, const void* input, void* state, uint32_t count, uint32_t expectedCount) {
  g_via->calls += name;
  if (!CountingBytes(input) || count != expectedCount || reinterpret_cast<uintptr_t>(state) % 16 != 0)
    g_via->operandsAsDocumented = false;
  const bool sha256 = name == '2' || name == 'b';
  // The state starts as 0..63; the second operation must see the first one's result.
  if (CountingBytes(state) == sha256) g_via->operandsAsDocumented = false;
  if (sha256 && g_via->answer == FakeVia::Answer::kFault) RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, nullptr);
  auto* words = static_cast<uint32_t*>(state);
  ModelEngine(sha256, name == '1' || name == '2', static_cast<const uint8_t*>(input), words, count);
  if (sha256 && g_via->answer == FakeVia::Answer::kDamaged) words[g_via->damagedWord] ^= 0x100;
}

void Sha1(const void* input, void* state, uint32_t count) { Engine('1', input, state, count, 64); }
void Sha256(const void* input, void* state, uint32_t count) { Engine('2', input, state, count, 64); }
void Sha1Blocks(const void* input, void* state, uint32_t count) { Engine('a', input, state, count, 1); }
void Sha256Blocks(const void* input, void* state, uint32_t count) { Engine('b', input, state, count, 1); }

constexpr HashEngineFunctions kStandIn = {&Sha1, &Sha256, &Sha1Blocks, &Sha256Blocks};

TEST(HashEngineStepTest, SelfTestDecidesTheEngineBits) {
  using A = FakeVia::Answer;
  static constexpr struct {
    const char* name;
    uint32_t highest, edx, signature;
    A answer;
    int damagedWord;
    uint32_t bits;
    const char* calls;
  } kCases[] = {
      {"no Centaur leaves", 0, kHashPair | kCryptPair, kEstherSignature, A::kCorrect, 0, 0, ""},
      {"crypt engine only, no self-test", 0xC0000001, kCryptPair | kMontgomeryPair, kEstherSignature, A::kFault, 0,
       kViaCrypt | kViaMontgomery, ""},
      {"hash engine passes", 0xC0000001, kHashPair | kCryptPair, kEstherSignature, A::kCorrect, 0,
       kViaHash | kViaCrypt, "12"},
      {"multi-block engine passes", 0xC0000001, kHashPair | kMontgomeryPair, kNanoSignature, A::kCorrect, 0,
       kViaHash | kViaHashMultiBlock | kViaMontgomery, "ab"},
      {"word 0 wrong drops every VIA bit", 0xC0000001, kHashPair | kCryptPair, kEstherSignature, A::kDamaged, 0, 0,
       "12"},
      {"word 3 wrong", 0xC0000001, kHashPair, kEstherSignature, A::kDamaged, 3, 0, "12"},
      {"word 7 wrong", 0xC0000001, kHashPair, kEstherSignature, A::kDamaged, 7, 0, "12"},
      {"multi-block word 0 wrong", 0xC0000001, kHashPair, kNanoSignature, A::kDamaged, 0, 0, "ab"},
      {"multi-block word 3 wrong", 0xC0000001, kHashPair, kNanoSignature, A::kDamaged, 3, 0, "ab"},
      {"multi-block word 7 wrong", 0xC0000001, kHashPair, kNanoSignature, A::kDamaged, 7, 0, "ab"},
      {"a word outside the known answer does not count", 0xC0000001, kHashPair, kEstherSignature, A::kDamaged, 1,
       kViaHash, "12"},
      {"engine faults", 0xC0000001, kHashPair | kCryptPair | kMontgomeryPair, kEstherSignature, A::kFault, 0, 0,
       "12"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeProcessor processor;
    processor.leaves[0xC0000000] = {c.highest, 0, 0, 0};
    processor.leaves[0xC0000001] = {0, 0, 0, c.edx};
    FakeVia via;
    via.answer = c.answer;
    via.damagedWord = c.damagedWord;
    g_via = &via;
    {
      const ScopedFakeProcessor installed(processor);
      EXPECT_EQ(c.bits, HashEngineBits(&FakeCpuid, c.signature, kStandIn));
    }
    g_via = nullptr;
    EXPECT_EQ(c.calls, via.calls);
    EXPECT_TRUE(via.operandsAsDocumented);
  }
}

}  // namespace
