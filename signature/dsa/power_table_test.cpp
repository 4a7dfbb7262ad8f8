/*
 * Tests that PowerTable gives the same powers as direct exponentiation, and that verification
 * through a key's tables answers as the direct check does. Tables of another key, or of a
 * malformed key, are refused. VerifyWithKeySlotTabled answers correctly while several threads make
 * a slot's tables at once.
 */
#include "signature/dsa/power_table.h"

#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <thread>
#include <vector>

#include "signature/dsa/dsa_public_key.h"
#include "signature/dsa/key_table.h"
#include "tests/support/dsa_fixture.h"

namespace {

using CryptoPP::Integer;
using namespace dsa_fixture;

// Exponents at the window edges and the ends of the range, for both key sizes.
TEST(PowerTable, GivesThePowersSquareAndMultiplyGives) {
  for (KeySlot slot : {KeySlot{1}, KeySlot{5}}) {
    DsaPublicKey key;
    ASSERT_TRUE(GetVerificationKey(slot, &key));
    const Integer p(key.p, key.pLength), q(key.q, key.qLength), g(key.g, key.gLength);
    const Bytes digest = DigestFor(slot, 7);
    const CryptoPP::MontgomeryRepresentation group(p);
    const PowerTable table(group, g, q.BitCount());
    // 63 and 64 lie on either side of the first window edge, and 4095 and 4096 on either side of
    // the second. 2^bits - 1 sets every bit the table covers.
    const Integer kExponents[] = {Integer::Zero(), Integer::One(), Integer(63), Integer(64), Integer(4095),
                                  Integer(4096), q - 1, Integer::Power2(q.BitCount()) - 1,
                                  Integer(digest.data(), digest.size())};
    for (const Integer& e : kExponents) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ", exponent " << e);
      Integer product = group.ConvertIn(Integer::One());
      ASSERT_TRUE(table.MultiplyByPower(group, e, &product));
      EXPECT_EQ(group.ConvertOut(product), a_exp_b_mod_c(g, e, p));
    }
    // Longer or negative exponents are refused, not cut short.
    Integer untouched = group.ConvertIn(Integer::Two());
    // 2^bits has bits + 1 bits, one more than the table covers.
    EXPECT_FALSE(table.MultiplyByPower(group, Integer::Power2(q.BitCount()), &untouched));
    EXPECT_FALSE(table.MultiplyByPower(group, Integer(-1), &untouched));
    // Both refusals leave the product as it was.
    EXPECT_EQ(group.ConvertOut(untouched), Integer::Two());
  }
}

// The tables change the cost, never the answer: genuine, altered and edge
// inputs (h = 0 and h = q give u1 = 0; a digest longer than q) answer as the
// direct check does, on every slot.
TEST(PowerTable, VerificationThroughTablesAnswersAsTheDirectCheck) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  for (KeySlot slot = kFirstKeySlot; slot <= kLastKeySlot; ++slot) {
    DsaPublicKey key;
    ASSERT_TRUE(GetVerificationKey(slot, &key));
    const std::shared_ptr<const DsaKeyPowers> powers = MakeDsaKeyPowers(key);
    ASSERT_TRUE(powers);
    const Bytes digest = DigestFor(slot, 9);
    const Bytes genuine = SignWithSlot(slot, digest);
    Bytes altered = genuine;
    // Byte 3 lies inside r, so only r changes.
    altered[3] ^= 0x10;
    // For slots 1-4 a slot-5 signature is 64 bytes and fails on length; for slots 5-10 it is
    // another key's signature of the right length.
    const Bytes other = SignWithSlot(slot == 5 ? 6 : 5, digest);
    const Bytes q(key.q, key.q + key.qLength);
    const Bytes zero(key.qLength, 0);
    const Bytes longDigest(48, 0xA5);
    // h = q and h = 0 both make u1 = h * w mod q zero, so the g table multiplies in no entry. The
    // 48-byte digest is reduced mod q inside u1.
    const struct {
      const char* name;
      const Bytes& digest;
      const Bytes& signature;
    } kCases[] = {
        {"genuine", digest, genuine},         {"altered signature", digest, altered},
        {"another key's", digest, other},     {"h = q", q, genuine},
        {"h = 0", zero, genuine},             {"digest longer than q", longDigest, genuine},
        {"signature of h = q", q, SignWithSlot(slot, q)},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << c.name);
      const bool direct =
          DsaVerifyDigest(c.digest.data(), c.digest.size(), c.signature.data(), c.signature.size(), key);
      EXPECT_EQ(DsaVerifyDigest(c.digest.data(), c.digest.size(), c.signature.data(), c.signature.size(), key,
                                *powers),
                direct);
    }
    // The genuine pair must also be accepted, so matching answers cannot come from both paths
    // refusing.
    EXPECT_TRUE(DsaVerifyDigest(digest.data(), digest.size(), genuine.data(), genuine.size(), key, *powers));
  }
}

TEST(PowerTable, TablesOfAnotherKeyOrNoGroupAreRefused) {
  DsaPublicKey small, large;
  ASSERT_TRUE(GetVerificationKey(1, &small));
  ASSERT_TRUE(GetVerificationKey(5, &large));
  // The 1024-bit key's tables cover 160-bit exponents: a 2048-bit key's
  // check through them fails rather than computing a wrong power.
  const std::shared_ptr<const DsaKeyPowers> smallPowers = MakeDsaKeyPowers(small);
  ASSERT_TRUE(smallPowers);
  const Bytes digest = DigestFor(5, 2);
  const Bytes signature = SignWithSlot(5, digest);
  // u1 and u2 lie below slot 5's 256-bit q. One longer than 160 bits makes MultiplyByPower refuse,
  // CascadePowers throw and the check return false.
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(), large,
                               *smallPowers));

  Bytes evenP(large.p, large.p + large.pLength);
  // An even p makes the Montgomery constructor throw, which MakeDsaKeyPowers turns into null.
  evenP.back() &= 0xFE;
  DsaPublicKey even = large;
  even.p = evenP.data();
  EXPECT_EQ(MakeDsaKeyPowers(even), nullptr);
  DsaPublicKey unreadable = large;
  // A null y with a non-zero length fails ReadableKey.
  unreadable.y = nullptr;
  EXPECT_EQ(MakeDsaKeyPowers(unreadable), nullptr);
}

// Many threads cross the point where a slot's tables are made at once: each
// answer is still the direct check's.
TEST(PowerTable, SlotTablesAreMadeOnceForThreadsCheckingTogether) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  // Each thread makes 12 * 2 cases * 2 slots = 48 checks, so each slot sees 96 across the threads.
  // That is far past the eight direct ones, so most go through call_once and the tables.
  constexpr int kThreads = 4, kChecks = 12;
  struct Case {
    KeySlot signer;
    Bytes digest, signature;
  };
  std::vector<Case> cases;
  for (KeySlot signer : {KeySlot{2}, KeySlot{7}}) {
    const Bytes digest = DigestFor(signer, 11);
    cases.push_back({signer, digest, SignWithSlot(signer, digest)});
  }
  // One counter per thread, so no two threads write the same int.
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChecks; ++i)
        for (const Case& c : cases)
          for (KeySlot slot : {KeySlot{2}, KeySlot{7}})
            if (VerifyWithKeySlotTabled(c.digest.data(), c.digest.size(), c.signature.data(), c.signature.size(),
                                        slot) != (slot == c.signer))
              ++wrong[t];
    });
  }
  // Joining before reading wrong makes every thread's count visible here.
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
