// The check's range test against what its arithmetic alone would accept:
// forgeries built from the public keys.
#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <cstdint>
#include <vector>

#include "signature/dsa/dsa_public_key.h"
#include "signature/dsa/key_table.h"
#include "tests/support/dsa_fixture.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using namespace dsa_fixture;

using CryptoPP::Integer;

Integer ToInteger(const std::uint8_t* bytes, std::size_t length) { return Integer(bytes, length); }
Integer ToInteger(const std::vector<std::uint8_t>& bytes) { return Integer(bytes.data(), bytes.size()); }

Bytes Encoded(const Integer& value, std::size_t length) {
  Bytes bytes(length);
  value.Encode(bytes.data(), length);
  return bytes;
}

// The check's arithmetic alone, without its range test: w = s^-1 mod q (0 when
// s has no inverse, as the big-integer library answers), u1 = h w, u2 = r w,
// v = (g^u1 y^u2 mod p) mod q, accepted when v = r.
bool ArithmeticAccepts(const Bytes& digest, const Bytes& signature, const DsaPublicKey& key) {
  const Integer p = ToInteger(key.p, key.pLength), q = ToInteger(key.q, key.qLength);
  const Integer g = ToInteger(key.g, key.gLength), y = ToInteger(key.y, key.yLength);
  const std::size_t n = key.qLength;
  const Integer h = ToInteger(digest), r = ToInteger(signature.data(), n), s = ToInteger(signature.data() + n, n);
  const Integer w = s.InverseMod(q);
  const Integer u1 = (h * w) % q, u2 = (r * w) % q;
  const Integer v = (a_exp_b_mod_c(g, u1, p) * a_exp_b_mod_c(y, u2, p)) % p % q;
  return v == r;
}

struct Forgery {
  Bytes digest;
  Bytes signature;
};

// A digest and r for which (r, s) passes the arithmetic with an s of our
// choosing, made with the private key: for k, r = (g^k mod p) mod q and
// h = k s - x r mod q give v = g^(w (h + x r)) = g^k. An s that is 0 mod q
// has w = 0 and v = 1, so r = 1 passes with any digest.
Forgery ForgeWithS(const DsaPrivateKey& key, const Integer& s) {
  const Integer p = ToInteger(key.p), q = ToInteger(key.q), g = ToInteger(key.g), x = ToInteger(key.x);
  const std::size_t n = key.q.size();
  Forgery forgery;
  Integer r = Integer::One(), h = Integer(12345);
  if (!(s % q).IsZero()) {
    const Integer k(0x5EED1234u);
    r = a_exp_b_mod_c(g, k, p) % q;
    h = (k * s - x * r) % q;
  }
  forgery.digest = Encoded(h, n);
  forgery.signature = Encoded(r, n);
  const Bytes sBytes = Encoded(s, n);
  forgery.signature.insert(forgery.signature.end(), sBytes.begin(), sBytes.end());
  return forgery;
}

// Values outside 1..q-1 that the rest of the check would accept: only the
// range test refuses them. (r at or above q never passes: v is below q. r = 0
// needs v = 0, which a key with g = q gives: u1 = 1 makes v = q mod q.)
TEST(DsaVerify, RangeTestRefusesWhatTheArithmeticWouldAccept) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  enum class Value { kZero, kQ, kQPlusOne, kAllOnes };
  static constexpr struct {
    const char* name;
    Value s;
  } kCases[] = {
      {"s = 0", Value::kZero},
      {"s = q", Value::kQ},
      {"s = q + 1", Value::kQPlusOne},
      {"s = 2^8n - 1", Value::kAllOnes},
  };
  for (KeySlot slot : {KeySlot{1}, KeySlot{5}}) {
    DsaPrivateKey privateKey;
    ASSERT_TRUE(GetDevelopmentKey(slot, &privateKey));
    DsaPublicKey key;
    ASSERT_TRUE(GetVerificationKey(slot, &key));
    const Integer q = ToInteger(privateKey.q);
    const Integer allOnes = Integer::Power2(8 * privateKey.q.size()) - 1;
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << c.name);
      const Integer s = c.s == Value::kZero       ? Integer::Zero()
                        : c.s == Value::kQ        ? q
                        : c.s == Value::kQPlusOne ? q + 1
                                                  : allOnes;
      const Forgery forgery = ForgeWithS(privateKey, s);
      ASSERT_TRUE(ArithmeticAccepts(forgery.digest, forgery.signature, key));
      EXPECT_FALSE(DsaVerifyDigest(forgery.digest.data(), forgery.digest.size(), forgery.signature.data(),
                                   forgery.signature.size(), key));
    }

    SCOPED_TRACE(testing::Message() << "slot " << slot << ": r = 0");
    Bytes g(key.pLength, 0);
    std::copy(key.q, key.q + key.qLength, g.end() - key.qLength);
    DsaPublicKey gIsQ = key;
    gIsQ.g = g.data();
    gIsQ.gLength = g.size();
    Bytes signature(2 * key.qLength, 0);
    signature.back() = 1;  // r = 0, s = 1
    const Bytes one{1};
    ASSERT_TRUE(ArithmeticAccepts(one, signature, gIsQ));
    EXPECT_FALSE(DsaVerifyDigest(one.data(), one.size(), signature.data(), signature.size(), gIsQ));
  }
}

}  // namespace
