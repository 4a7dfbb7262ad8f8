/*
 * Tests the key table: which key each slot number gives, and that every key is a well-formed DSA
 * key of its slot's size. It also checks that no two slots share a component, and that
 * out-of-range slot numbers verify with slot 1's key.
 */
#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <set>
#include <string>
#include <vector>

#include "signature/dsa/key_table.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using CryptoPP::Integer;

// Uses Integer's byte-string constructor instead of the verifier's own decoding, so these checks
// do not share its code.
Integer Decode(const std::uint8_t* bytes, std::size_t length) {
  return Integer(bytes, length);
}

std::vector<DsaPublicKey> AllKeys() {
  std::vector<DsaPublicKey> keys(kKeySlotCount);
  for (KeySlot slot = kFirstKeySlot; slot <= kLastKeySlot; ++slot)
    EXPECT_TRUE(GetVerificationKey(slot, &keys[slot - kFirstKeySlot]));
  return keys;
}

TEST(KeyTable, GetVerificationKeyFallsBackToSlotOne) {
  const std::vector<DsaPublicKey> keys = AllKeys();
  static constexpr struct {
    KeySlot slot;
    KeySlot expected;
  } kCases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 5}, {10, 10}, {11, 1}, {0xFFFFFFFFu, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot);
    DsaPublicKey key{};
    ASSERT_TRUE(GetVerificationKey(c.slot, &key));
    // Pointers are compared, not bytes, so the key must be the very table entry of the expected
    // slot.
    EXPECT_EQ(key.p, keys[c.expected - 1].p);
    EXPECT_EQ(key.y, keys[c.expected - 1].y);
  }
  EXPECT_FALSE(GetVerificationKey(1, nullptr));
}

TEST(KeyTable, EveryKeyIsWellFormed) {
  const std::vector<DsaPublicKey> keys = AllKeys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "slot " << i + 1);
    const DsaPublicKey& key = keys[i];
    const bool small = i < 4;
    const std::size_t modulusBytes = small ? 128 : 256;
    EXPECT_EQ(key.pLength, modulusBytes);
    EXPECT_EQ(key.gLength, modulusBytes);
    EXPECT_EQ(key.yLength, modulusBytes);
    EXPECT_EQ(key.qLength, small ? 20u : 32u);

    const Integer p = Decode(key.p, key.pLength), q = Decode(key.q, key.qLength);
    const Integer g = Decode(key.g, key.gLength), y = Decode(key.y, key.yLength);
    EXPECT_TRUE(p.IsOdd());
    // A bit count of exactly 8 times the byte length means the top bit is set, so p fills its
    // width.
    EXPECT_EQ(p.BitCount(), modulusBytes * 8);
    EXPECT_EQ(q.BitCount(), small ? 160u : 256u);
    EXPECT_TRUE(CryptoPP::IsPrime(p));
    EXPECT_TRUE(CryptoPP::IsPrime(q));
    // q divides p - 1. With g and y above 1, g^q = 1 and y^q = 1 mod p put both in the subgroup of
    // prime order q.
    EXPECT_TRUE(((p - 1) % q).IsZero());
    EXPECT_TRUE(g > Integer::One() && g < p);
    EXPECT_EQ(CryptoPP::ModularExponentiation(g, q, p), Integer::One());
    EXPECT_TRUE(y > Integer::One() && y < p);
    EXPECT_EQ(CryptoPP::ModularExponentiation(y, q, p), Integer::One());
  }
}

TEST(KeyTable, NoTwoSlotsShareAComponent) {
  std::set<std::string> seen;
  for (const DsaPublicKey& key : AllKeys()) {
    const std::pair<const std::uint8_t*, std::size_t> components[] = {
        {key.p, key.pLength}, {key.q, key.qLength}, {key.g, key.gLength}, {key.y, key.yLength}};
    for (const auto& component : components) {
      const std::string bytes(reinterpret_cast<const char*>(component.first), component.second);
      EXPECT_TRUE(seen.insert(bytes).second);
    }
  }
  // Ten slots with four components each must give 40 distinct byte strings.
  EXPECT_EQ(seen.size(), 4 * kKeySlotCount);
}

// Any number outside 2..10 checks with slot 1's key: a genuine slot-1
// signature verifies through them, and a slot-2 signature does not.
TEST(KeyTable, VerifyWithKeySlotChecksOtherNumbersWithSlotOne) {
  std::vector<std::uint8_t> digest(16);
  // A fixed 16-byte digest, so this test does not rely on the fixture.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(0xC3 ^ (i * 29));
  std::vector<std::uint8_t> slotOne, slotTwo;
  ASSERT_TRUE(DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), 1, &slotOne));
  ASSERT_TRUE(DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), 2, &slotTwo));
  // If a slot-1 development signature does not verify, the build holds another key table.
  if (!VerifyWithKeySlot(digest.data(), digest.size(), slotOne.data(), slotOne.size(), 1))
    GTEST_SKIP() << "the key table is not the development table";
  for (KeySlot slot : {KeySlot{0}, KeySlot{11}, KeySlot{0xFFFFFFFFu}}) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    EXPECT_TRUE(VerifyWithKeySlot(digest.data(), digest.size(), slotOne.data(), slotOne.size(), slot));
    EXPECT_FALSE(VerifyWithKeySlot(digest.data(), digest.size(), slotTwo.data(), slotTwo.size(), slot));
  }
}

}  // namespace
