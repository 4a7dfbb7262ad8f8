#include "signature/dsa/dsa_public_key.h"

#include "signature/dsa/power_table.h"

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <stdexcept>

namespace {

using CryptoPP::Integer;

// Unsigned big-endian bytes to an Integer. Integer's byte-string constructor
// reads through a stream, one virtual call per byte; for the 400 to 800 key
// bytes of every check that cost about a tenth of a 1024-bit verification.
// Setting the bytes directly gives the same value at a fifth of the cost; the
// top byte goes first so that the register is sized once.
Integer Decode(const std::uint8_t* bytes, std::size_t length) {
  while (length > 0 && *bytes == 0) {
    ++bytes;
    --length;
  }
  Integer value;
  for (std::size_t i = 0; i < length; ++i)
    value.SetByte(length - 1 - i, bytes[i]);
  return value;
}

bool ReadableOrEmpty(const std::uint8_t* bytes, std::size_t length) {
  return bytes != nullptr || length == 0;
}

bool InOpenRange(const Integer& value, const Integer& q) {
  return value.IsPositive() && value < q;
}

bool ReadableKey(const DsaPublicKey& key) {
  return ReadableOrEmpty(key.p, key.pLength) && ReadableOrEmpty(key.q, key.qLength) &&
         ReadableOrEmpty(key.g, key.gLength) && ReadableOrEmpty(key.y, key.yLength);
}

// g^u1 * y^u2 in Montgomery form, through the key's tables when there are.
Integer CascadePowers(const CryptoPP::MontgomeryRepresentation& montgomery, const DsaPublicKey& key,
                      const Integer& u1, const Integer& u2, const DsaKeyPowers* powers) {
  if (powers == nullptr)
    return montgomery.CascadeExponentiate(montgomery.ConvertIn(Decode(key.g, key.gLength)), u1,
                                          montgomery.ConvertIn(Decode(key.y, key.yLength)), u2);
  Integer product = montgomery.ConvertIn(Integer::One());
  if (!powers->g.MultiplyByPower(montgomery, u1, &product) || !powers->y.MultiplyByPower(montgomery, u2, &product))
    throw std::invalid_argument("the tables were made for another key");
  return product;
}

bool VerifyOrThrow(const std::uint8_t* digest, std::size_t digestLength,
                   const std::uint8_t* signature, std::size_t signatureLength,
                   const DsaPublicKey& key, const DsaKeyPowers* powers) {
  const Integer p = Decode(key.p, key.pLength);
  const Integer q = Decode(key.q, key.qLength);

  const std::size_t n = q.ByteCount();
  if (n == 0 || signatureLength != 2 * n)
    return false;

  // The digest is used whole: for MD5 with a 160-bit q and SHA-256 with a
  // 256-bit q this is what truncation to the leftmost bits of q would give.
  const Integer h = Decode(digest, digestLength);
  const Integer r = Decode(signature, n);
  const Integer s = Decode(signature + n, n);

  // Range tests come before any exponentiation, so a forged r = 0 or s = q
  // costs nothing and never reaches the inverse of zero.
  if (!InOpenRange(r, q) || !InOpenRange(s, q))
    return false;

  const Integer w = s.InverseMod(q);
  const Integer u1 = (h * w) % q;
  const Integer u2 = (r * w) % q;

  // Throws for an even modulus; the caller turns that into a refusal.
  const CryptoPP::MontgomeryRepresentation montgomery(p);
  const Integer product = CascadePowers(montgomery, key, u1, u2, powers);
  const Integer v = montgomery.ConvertOut(product) % q;
  return v == r;
}

bool VerifyChecked(const std::uint8_t* digest, std::size_t digestLength,
                   const std::uint8_t* signature, std::size_t signatureLength,
                   const DsaPublicKey& key, const DsaKeyPowers* powers) {
  if (!ReadableOrEmpty(digest, digestLength) || !ReadableOrEmpty(signature, signatureLength) || !ReadableKey(key))
    return false;
  // No exception leaves the check: the verifier reports a bare boolean.
  try {
    return VerifyOrThrow(digest, digestLength, signature, signatureLength, key, powers);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool DsaVerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                     const std::uint8_t* signature, std::size_t signatureLength,
                     const DsaPublicKey& key) {
  return VerifyChecked(digest, digestLength, signature, signatureLength, key, nullptr);
}

bool DsaVerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                     const std::uint8_t* signature, std::size_t signatureLength,
                     const DsaPublicKey& key, const DsaKeyPowers& powers) {
  return VerifyChecked(digest, digestLength, signature, signatureLength, key, &powers);
}

std::shared_ptr<const DsaKeyPowers> MakeDsaKeyPowers(const DsaPublicKey& key) {
  if (!ReadableKey(key)) return nullptr;
  try {
    const Integer p = Decode(key.p, key.pLength);
    const unsigned exponentBits = Decode(key.q, key.qLength).BitCount();
    const CryptoPP::MontgomeryRepresentation montgomery(p);  // throws for an even p
    return std::make_shared<const DsaKeyPowers>(
        DsaKeyPowers{PowerTable(montgomery, Decode(key.g, key.gLength), exponentBits),
                     PowerTable(montgomery, Decode(key.y, key.yLength), exponentBits)});
  } catch (...) {
    return nullptr;
  }
}
