#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include "tests/support/hex.h"
#include "tools/keys/dsa_keygen.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using CryptoPP::Integer;

Integer Decode(const std::vector<std::uint8_t>& bytes) {
  return Integer(bytes.data(), bytes.size());
}

// The seeds recorded in tools/keys/dev/slot01.key and slot05.key: anyone can
// regenerate p, q and g from them, which shows they hide no trapdoor.
TEST(DsaKeygen, RegeneratesTheDevelopmentDomainsFromTheirSeeds) {
  static constexpr struct {
    std::uint32_t slot;
    unsigned modulusBits, orderBits;
    const char* seed;
    std::uint32_t counter;
  } kCases[] = {
      {1, 1024, 160, "8010677dff317c55d29917511def8401ecbb25d4", 212},
      {5, 2048, 256, "1c70e3202eb2cf17a1cf4087f77ccfbfedbd310774f0ebc2c924a92e9f5b012a", 281},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot);
    DsaDomainSeed seed;
    seed.seed = FromHex(c.seed);
    seed.index = 1;
    DsaPrivateKey domain, development;
    ASSERT_TRUE(GenerateDomainFromSeed(c.modulusBits, c.orderBits, &seed, &domain));
    ASSERT_TRUE(GetDevelopmentKey(c.slot, &development));
    EXPECT_EQ(seed.counter, c.counter);
    EXPECT_EQ(domain.p, development.p);
    EXPECT_EQ(domain.q, development.q);
    EXPECT_EQ(domain.g, development.g);
  }
}

TEST(DsaKeygen, RefusesUnsupportedSizesAndShortSeeds) {
  static constexpr struct {
    unsigned modulusBits, orderBits;
    std::size_t seedBytes;
  } kCases[] = {{1024, 256, 32}, {2048, 160, 20}, {2048, 224, 28}, {3072, 256, 32}, {1024, 160, 19},
                {2048, 256, 31}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.modulusBits << "/" << c.orderBits << ", seed " << c.seedBytes);
    DsaDomainSeed seed;
    seed.seed.assign(c.seedBytes, 0x42);
    DsaPrivateKey domain;
    EXPECT_FALSE(GenerateDomainFromSeed(c.modulusBits, c.orderBits, &seed, &domain));
  }
  DsaPrivateKey key;
  DsaDomainSeed seed;
  EXPECT_FALSE(GenerateDsaKey(1024, 256, 1, &key, &seed));
}

TEST(DsaKeygen, MakesAWorkingKeyPairWithItsOwnDomain) {
  DsaPrivateKey key;
  DsaDomainSeed seed;
  ASSERT_TRUE(GenerateDsaKey(1024, 160, 7, &key, &seed));
  const Integer p = Decode(key.p), q = Decode(key.q), g = Decode(key.g);
  EXPECT_EQ(p.BitCount(), 1024u);
  EXPECT_EQ(q.BitCount(), 160u);
  EXPECT_TRUE(CryptoPP::IsPrime(p) && CryptoPP::IsPrime(q));
  EXPECT_EQ(seed.index, 7);

  // The recorded seed regenerates the same domain.
  DsaDomainSeed again;
  again.seed = seed.seed;
  again.index = seed.index;
  DsaPrivateKey domain;
  ASSERT_TRUE(GenerateDomainFromSeed(1024, 160, &again, &domain));
  EXPECT_EQ(again.counter, seed.counter);
  EXPECT_EQ(domain.p, key.p);
  EXPECT_EQ(domain.g, key.g);

  // ParseKeyFile checks y = g^x, g^q = 1 and q | p - 1.
  DsaPrivateKey parsed;
  EXPECT_TRUE(ParseKeyFile(FormatKeyFile(key, DescribeDomainSeed(seed)), &parsed));
  const std::uint8_t digest[16] = {9, 8, 7};
  std::vector<std::uint8_t> signature;
  ASSERT_TRUE(DsaSignDigest(digest, sizeof digest, key, &signature));
  EXPECT_TRUE(DsaVerifyDigest(digest, sizeof digest, signature.data(), signature.size(), key.PublicKey()));
}

}  // namespace
