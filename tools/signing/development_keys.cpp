// The private halves of the development keys. They sign test fixtures only:
// never linked into the program, nor into a release build of the signing tool.
#include "tools/signing/development_keys.h"

#include "tools/signing/dsa_sign.h"

namespace {

#include "tools/keys/dev_private_keys.inc"

// One slot's private exponent x, as a view of its included byte array; GetDevelopmentKey takes x
// from here and p, q, g and y from the public table.
struct PrivateHalf {
  const std::uint8_t* x;
  std::size_t length;
};

// Pastes kSlot<n>X and its sizeof into a PrivateHalf, as the public table's macro does for P, Q, G
// and Y.
#define ENLIST32_DEVELOPMENT_PRIVATE_HALF(n) \
  PrivateHalf { kSlot##n##X, sizeof kSlot##n##X }

constexpr PrivateHalf kPrivateHalves[] = {
    ENLIST32_DEVELOPMENT_PRIVATE_HALF(1), ENLIST32_DEVELOPMENT_PRIVATE_HALF(2), ENLIST32_DEVELOPMENT_PRIVATE_HALF(3),
    ENLIST32_DEVELOPMENT_PRIVATE_HALF(4), ENLIST32_DEVELOPMENT_PRIVATE_HALF(5), ENLIST32_DEVELOPMENT_PRIVATE_HALF(6),
    ENLIST32_DEVELOPMENT_PRIVATE_HALF(7), ENLIST32_DEVELOPMENT_PRIVATE_HALF(8), ENLIST32_DEVELOPMENT_PRIVATE_HALF(9),
    ENLIST32_DEVELOPMENT_PRIVATE_HALF(10),
};

#undef ENLIST32_DEVELOPMENT_PRIVATE_HALF

}  // namespace

bool GetDevelopmentKey(std::uint32_t slot, DsaPrivateKey* out) {
  DsaPublicKey key;
  if (out == nullptr || !GetDevelopmentPublicKey(slot, &key)) return false;
  // slot is 1..10 here, because GetDevelopmentPublicKey returned false for any other number, and
  // entry slot - 1 of the ten private halves belongs to the same slot as the public key.
  const PrivateHalf& half = kPrivateHalves[slot - 1];
  *out = DsaPrivateKey{WithoutLeadingZeros(key.p, key.pLength), WithoutLeadingZeros(key.q, key.qLength),
                       WithoutLeadingZeros(key.g, key.gLength), WithoutLeadingZeros(key.y, key.yLength),
                       WithoutLeadingZeros(half.x, half.length)};
  return true;
}

bool DsaSignDigestWithDevelopmentKey(const std::uint8_t* digest, std::size_t digestLength, std::uint32_t slot,
                                     std::vector<std::uint8_t>* signature) {
  DsaPrivateKey key;
  // Returns false without signing when the slot has no key; otherwise DsaSignDigest's result is
  // the result.
  return GetDevelopmentKey(slot, &key) && DsaSignDigest(digest, digestLength, key, signature);
}
