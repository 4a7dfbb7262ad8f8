#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <thread>
#include <vector>

#include "signature/dsa/dsa_public_key.h"
#include "tests/support/hex.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Signatures computed outside this code base by a separate RFC 6979
// (HMAC-SHA-256) signer in Python, over the development keys' files
// (tools/keys/dev/slotNN.key), which also checked each with plain modular
// arithmetic (v = (g^(h w) y^(r w) mod p) mod q == r). Digests:
// MD5("known answer") for slot 1, SHA-256("known answer") for slots 3 and 5;
// slot 3 shows a digest longer than q: k takes its leftmost 160 bits, the
// signature equation the whole digest.
constexpr struct {
  std::uint32_t slot;
  const char* digest;
  const char* signature;
} kKnownAnswers[] = {
    {1, "25F70402FB229A4F191104DE7CA18081",
     "90A4C7515267E5C8203C94A7B09437FD6CB28DAF721512E2AE45017CC7AE8AEC99C9B0B2D23226E9"},
    {3, "20E18DD9752C4DD88526AF94B8865BC2DF5C78B743102279A8EBAD9A4FD0327C",
     "AA3E94140678A139F9C142E987BE768FD407D5E5DA4FAFA47CA303A2EFBEADC39D06B0A974358B65"},
    {5, "20E18DD9752C4DD88526AF94B8865BC2DF5C78B743102279A8EBAD9A4FD0327C",
     "88B331801C5046821C26F110A9EFDE8877B3F9308050E75D435009DA693AE35E"
     "69B14A84B90F5C38D996EB2A8D7C08A81205C34637D80B206F081C7BD9E8EF3E"},
};

// Twice over, forwards then backwards: the signer keeps its last key's
// powers of g, and each key must still sign with its own.
TEST(DsaSign, MatchesAnIndependentDeterministicSigner) {
  const size_t count = sizeof(kKnownAnswers) / sizeof(kKnownAnswers[0]);
  for (size_t step = 0; step < 2 * count; ++step) {
    const auto& answer = kKnownAnswers[step < count ? step : 2 * count - 1 - step];
    SCOPED_TRACE(testing::Message() << "slot " << answer.slot << ", step " << step);
    const Bytes digest = FromHex(answer.digest);
    Bytes signature;
    ASSERT_TRUE(DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), answer.slot, &signature));
    EXPECT_EQ(signature, FromHex(answer.signature));
  }
}

TEST(DsaSign, EveryDevelopmentKeySignsWhatItsPublicHalfAccepts) {
  for (std::uint32_t slot = 1; slot <= 10; ++slot) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    DsaPrivateKey key;
    ASSERT_TRUE(GetDevelopmentKey(slot, &key));
    const Bytes digest(slot <= 4 ? 16 : 32, static_cast<std::uint8_t>(0xA0 + slot));
    Bytes first, again, other;
    ASSERT_TRUE(DsaSignDigest(digest.data(), digest.size(), key, &first));
    ASSERT_TRUE(DsaSignDigest(digest.data(), digest.size(), key, &again));
    Bytes changed = digest;
    changed[0] ^= 1;
    ASSERT_TRUE(DsaSignDigest(changed.data(), changed.size(), key, &other));

    EXPECT_EQ(first.size(), slot <= 4 ? 40u : 64u);
    EXPECT_EQ(first, again);
    // A new digest gives a new k, hence a new r.
    EXPECT_FALSE(std::equal(first.begin(), first.begin() + first.size() / 2, other.begin()));
    EXPECT_TRUE(DsaVerifyDigest(digest.data(), digest.size(), first.data(), first.size(), key.PublicKey()));
    EXPECT_TRUE(DsaVerifyDigest(changed.data(), changed.size(), other.data(), other.size(), key.PublicKey()));
  }
}

// Two keys that share p and q but not g: the powers of g the signer keeps
// for its last key are never used for the other.
TEST(DsaSign, KeysSharingTheModulusSignWithTheirOwnGenerator) {
  DsaPrivateKey first;
  ASSERT_TRUE(GetDevelopmentKey(5, &first));
  const CryptoPP::Integer p(first.p.data(), first.p.size());
  const CryptoPP::Integer x(first.x.data(), first.x.size());
  const CryptoPP::Integer g2 = a_exp_b_mod_c(CryptoPP::Integer(first.g.data(), first.g.size()), CryptoPP::Integer::Two(), p);
  DsaPrivateKey second = first;
  second.g.assign(first.p.size(), 0);
  g2.Encode(second.g.data(), second.g.size());
  second.y.assign(first.p.size(), 0);
  a_exp_b_mod_c(g2, x, p).Encode(second.y.data(), second.y.size());
  const Bytes digest(32, 0x5C);
  for (const DsaPrivateKey* key : {&first, &second, &first}) {
    Bytes signature;
    ASSERT_TRUE(DsaSignDigest(digest.data(), digest.size(), *key, &signature));
    EXPECT_TRUE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(), key->PublicKey()))
        << (key == &first ? "first key" : "second key");
  }
}

// Threads share one key's powers of g: each still gets the known answer.
TEST(DsaSign, ThreadsSigningWithOneKeyGetItsSignatures) {
  const auto& answer = kKnownAnswers[2];
  const Bytes digest = FromHex(answer.digest), expected = FromHex(answer.signature);
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Bytes signature;
        if (!DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), answer.slot, &signature) ||
            signature != expected)
          ++wrong[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(0, wrong[t]) << "thread " << t;
}

TEST(DsaSign, RefusesKeysThatCannotSign) {
  DsaPrivateKey good;
  ASSERT_TRUE(GetDevelopmentKey(2, &good));
  static constexpr struct {
    const char* name;
    int change;
  } kCases[] = {{"x = 0", 0}, {"x = q", 1}, {"x above q", 2}, {"p even", 3}, {"q empty", 4}};
  const Bytes digest(16, 0x5A);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DsaPrivateKey key = good;
    switch (c.change) {
      case 0: key.x = {0}; break;
      case 1: key.x = key.q; break;
      case 2: key.x = Bytes(key.q.size() + 1, 0xFF); break;
      case 3: key.p.back() &= 0xFE; break;
      case 4: key.q.clear(); break;
    }
    Bytes signature;
    EXPECT_FALSE(DsaSignDigest(digest.data(), digest.size(), key, &signature));
  }
  Bytes signature;
  EXPECT_FALSE(DsaSignDigest(nullptr, 16, good, &signature));
  EXPECT_FALSE(DsaSignDigest(digest.data(), digest.size(), good, nullptr));
}

TEST(DsaSign, DevelopmentKeysExistForSlotsOneToTenOnly) {
  DsaPrivateKey key;
  for (std::uint32_t slot : {0u, 11u, 0xFFFFFFFFu})
    EXPECT_FALSE(GetDevelopmentKey(slot, &key)) << slot;
  EXPECT_FALSE(GetDevelopmentKey(1, nullptr));
  const std::uint8_t digest[16] = {};
  Bytes signature;
  EXPECT_FALSE(DsaSignDigestWithDevelopmentKey(digest, sizeof digest, 0, &signature));
}

}  // namespace
