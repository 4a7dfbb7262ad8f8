/*
 * Tests DsaVerifyDigest and VerifyWithKeySlot against signatures made with the development keys.
 * Each slot accepts only its own signature. Altered r, s, digest or signature length, a second
 * spelling of s, the other key size's length, and malformed keys or buffers are refused. Most
 * tests start with SKIP_WITHOUT_DEVELOPMENT_TABLE because they sign with development keys.
 */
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

TEST(DsaVerify, EverySlotAcceptsOnlyItsOwnSignature) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  for (KeySlot signer = kFirstKeySlot; signer <= kLastKeySlot; ++signer) {
    const Bytes digest = DigestFor(signer, 1);
    const Bytes signature = SignWithSlot(signer, digest);
    // A signature is 2n bytes, where n is q's byte count: 2 * 20 = 40 for slots 1-4 and 2 * 32 =
    // 64 for slots 5-10.
    ASSERT_EQ(signature.size(), signer <= 4 ? 40u : 64u);
    for (KeySlot verifier = kFirstKeySlot; verifier <= kLastKeySlot; ++verifier) {
      SCOPED_TRACE(testing::Message() << "signed by " << signer << ", checked by " << verifier);
      EXPECT_EQ(VerifyWithKeySlot(digest.data(), digest.size(), signature.data(), signature.size(),
                                  verifier),
                signer == verifier);
    }
    // Slot numbers outside 2..10 map to table index 0, so slots 0 and 11 check with slot 1's key
    // and accept its signature.
    if (signer == 1) {
      for (KeySlot other : {KeySlot{0}, KeySlot{11}})
        EXPECT_TRUE(VerifyWithKeySlot(digest.data(), digest.size(), signature.data(),
                                      signature.size(), other)) << "slot " << other;
    }
  }
}

// Each value is one alteration, applied to a copy of a genuine digest and signature in
// RefusesAlteredSignaturesAndDigests.
enum class Change {
  kZeroR, kRIsQ, kRAboveQ, kRAllOnes, kZeroS, kSIsQ, kSAboveQ, kSAllOnes,
  kSwapRS, kFlipDigestBit, kFlipLastDigestBit, kAppendZeroByte, kDropLastByte,
};

// Big-endian q + add into n bytes (q + 1 never carries out: q is an odd
// prime below 2^(8n) - 1).
void WriteQPlus(const DsaPublicKey& key, int add, std::uint8_t* out, std::size_t n) {
  // Adds from the last byte upward. For example, a q ending in 0xFF with add 1 writes 0x00 there
  // and carries 1 into the byte before.
  unsigned carry = static_cast<unsigned>(add);
  for (std::size_t i = n; i-- > 0;) {
    const unsigned sum = key.q[i] + carry;
    out[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
}

TEST(DsaVerify, RefusesAlteredSignaturesAndDigests) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  static constexpr struct {
    const char* name;
    Change change;
  } kCases[] = {
      {"r = 0", Change::kZeroR},          {"r = q", Change::kRIsQ},
      {"r = q + 1", Change::kRAboveQ},    {"r = 2^8n - 1", Change::kRAllOnes},
      {"s = 0", Change::kZeroS},          {"s = q", Change::kSIsQ},
      {"s = q + 1", Change::kSAboveQ},    {"s = 2^8n - 1", Change::kSAllOnes},
      {"r and s swapped", Change::kSwapRS}, {"first digest bit", Change::kFlipDigestBit},
      {"last digest bit", Change::kFlipLastDigestBit},
      {"signature one byte long", Change::kAppendZeroByte},
      {"signature one byte short", Change::kDropLastByte},
  };
  for (KeySlot slot : {KeySlot{1}, KeySlot{5}}) {
    DsaPublicKey key;
    ASSERT_TRUE(GetVerificationKey(slot, &key));
    const Bytes digest = DigestFor(slot, 2);
    const Bytes genuine = SignWithSlot(slot, digest);
    const std::size_t n = key.qLength;
    ASSERT_TRUE(DsaVerifyDigest(digest.data(), digest.size(), genuine.data(), genuine.size(), key));
    for (const auto& c : kCases) {
      SCOPED_TRACE(testing::Message() << "slot " << slot << ": " << c.name);
      Bytes d = digest, sig = genuine;
      std::uint8_t* r = sig.data();
      std::uint8_t* s = sig.data() + n;
      switch (c.change) {
        // r = 0, r = q and r = q + 1 lie outside 1..q-1, so they fail the range test before any
        // exponentiation. All-0xFF bytes give 2^8n - 1, the largest n-byte value.
        case Change::kZeroR: std::fill(r, r + n, 0); break;
        case Change::kRIsQ: WriteQPlus(key, 0, r, n); break;
        case Change::kRAboveQ: WriteQPlus(key, 1, r, n); break;
        case Change::kRAllOnes: std::fill(r, r + n, 0xFF); break;
        case Change::kZeroS: std::fill(s, s + n, 0); break;
        case Change::kSIsQ: WriteQPlus(key, 0, s, n); break;
        case Change::kSAboveQ: WriteQPlus(key, 1, s, n); break;
        case Change::kSAllOnes: std::fill(s, s + n, 0xFF); break;
        case Change::kSwapRS: std::swap_ranges(r, r + n, s); break;
        case Change::kFlipDigestBit: d[0] ^= 0x80; break;
        case Change::kFlipLastDigestBit: d.back() ^= 0x01; break;
        // Either change makes the length differ from 2n, which the verifier refuses before
        // decoding r and s.
        case Change::kAppendZeroByte: sig.push_back(0); break;
        case Change::kDropLastByte: sig.pop_back(); break;
      }
      EXPECT_FALSE(DsaVerifyDigest(d.data(), d.size(), sig.data(), sig.size(), key));
    }
  }
}

// s + q gives the same w = s^-1 mod q, so without the range test on s the
// equation would still hold: the range test is what refuses this second
// spelling of a genuine signature (and likewise for r + q).
bool AddQ(const DsaPublicKey& key, std::uint8_t* value) {
  // Adds q in place to the n-byte big-endian value. A carry out of the top byte means the sum
  // needs n + 1 bytes, and the false return tells the caller to try another signature.
  unsigned carry = 0;
  for (std::size_t i = key.qLength; i-- > 0;) {
    const unsigned sum = value[i] + key.q[i] + carry;
    value[i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return carry == 0;
}

TEST(DsaVerify, RefusesAGenuineSignatureWithQAddedToS) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  for (KeySlot slot : {KeySlot{1}, KeySlot{5}}) {
    SCOPED_TRACE(testing::Message() << "slot " << slot);
    DsaPublicKey key;
    ASSERT_TRUE(GetVerificationKey(slot, &key));
    bool tried = false;
    // Only an s below 2^8n - q leaves room for s + q in n bytes.
    for (std::uint8_t seed = 0; seed < 200 && !tried; ++seed) {
      const Bytes digest = DigestFor(slot, seed);
      Bytes signature = SignWithSlot(slot, digest);
      // The second half of the signature is s. Each seed gives a new signature whose s may leave
      // room for s + q.
      if (!AddQ(key, signature.data() + key.qLength))
        continue;
      tried = true;
      EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(), key));
    }
    // Fails if none of the 200 seeds gave a small enough s, so the test cannot pass without trying
    // the spelling.
    EXPECT_TRUE(tried);
  }
}

// A 64-byte signature checked with a 20-byte q, or a 40-byte one checked with a 32-byte q, fails
// the 2n length test.
TEST(DsaVerify, RefusesSignatureLengthOfTheOtherKeySize) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  static constexpr struct {
    KeySlot signer;
    KeySlot verifier;
  } kCases[] = {{5, 1}, {1, 5}, {7, 3}, {2, 6}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "signed by " << c.signer << ", checked by " << c.verifier);
    const Bytes digest = DigestFor(c.signer, 3);
    const Bytes signature = SignWithSlot(c.signer, digest);
    EXPECT_FALSE(VerifyWithKeySlot(digest.data(), digest.size(), signature.data(), signature.size(),
                                   c.verifier));
  }
}

// The digest is the integer h whole, never cut to the leftmost bits of q: a
// 32-byte digest checked against a 160-bit q is not the same as its first 20
// bytes, while leading zero bytes do not change the integer.
TEST(DsaVerify, UsesTheWholeDigestAsTheInteger) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  const Bytes longDigest = DigestFor(5, 4);
  const Bytes wholeSignature = SignWithSlot(1, longDigest);
  EXPECT_TRUE(VerifyWithKeySlot(longDigest.data(), longDigest.size(), wholeSignature.data(),
                                wholeSignature.size(), 1));

  const Bytes leftmost(longDigest.begin(), longDigest.begin() + 20);
  // A signature over only the first 20 bytes is for a different h, so it fails against the whole
  // digest.
  const Bytes truncatedSignature = SignWithSlot(1, leftmost);
  EXPECT_FALSE(VerifyWithKeySlot(longDigest.data(), longDigest.size(), truncatedSignature.data(),
                                 truncatedSignature.size(), 1));

  const Bytes digest = DigestFor(1, 5);
  // Decode strips the four leading zero bytes, so the padded digest is the same integer h.
  Bytes padded(4, 0);
  padded.insert(padded.end(), digest.begin(), digest.end());
  const Bytes signature = SignWithSlot(1, digest);
  EXPECT_TRUE(VerifyWithKeySlot(padded.data(), padded.size(), signature.data(), signature.size(), 1));
}

// Malformed input is refused without a fault or an exception escaping.
TEST(DsaVerify, RefusesMalformedInputSafely) {
  SKIP_WITHOUT_DEVELOPMENT_TABLE();
  DsaPublicKey key;
  ASSERT_TRUE(GetVerificationKey(1, &key));
  const Bytes digest = DigestFor(1, 6);
  const Bytes signature = SignWithSlot(1, digest);

  // A null digest or signature with a non-zero length fails the readability check; a zero-length
  // signature fails the 2n test.
  EXPECT_FALSE(DsaVerifyDigest(nullptr, digest.size(), signature.data(), signature.size(), key));
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), nullptr, signature.size(), key));
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), 0, key));

  Bytes evenP(key.p, key.p + key.pLength);
  // Clearing p's low bit makes it even. The Montgomery constructor then throws, and VerifyChecked
  // turns that into false.
  evenP.back() &= 0xFE;
  DsaPublicKey evenModulus = key;
  evenModulus.p = evenP.data();
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(),
                               evenModulus));

  // Every pointer is null and every length zero, so the readability check passes. But q decodes to
  // zero, n is 0, and the check returns false.
  const DsaPublicKey empty{};
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(), empty));
  DsaPublicKey missingQ = key;
  // A null q with a non-zero length fails ReadableKey before anything is decoded.
  missingQ.q = nullptr;
  EXPECT_FALSE(DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(),
                               missingQ));
}

}  // namespace
