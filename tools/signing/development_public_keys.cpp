// The public halves of the development keys: enough to tell that a file
// verifies only because a build trusts them. Linked into every build of the
// signing tool; the private halves are in development_keys.cpp.
#include "tools/signing/development_keys.h"

namespace {

#include "signature/dsa/dev_public_keys.inc"

// Builds one DsaPublicKey view over the slot's four included arrays, each with its sizeof; the
// views point into static arrays and stay valid for the whole run.
#define ENLIST32_DEVELOPMENT_PUBLIC_KEY(n)                                                                    \
  DsaPublicKey {                                                                                              \
    kSlot##n##P, sizeof kSlot##n##P, kSlot##n##Q, sizeof kSlot##n##Q, kSlot##n##G, sizeof kSlot##n##G,        \
        kSlot##n##Y, sizeof kSlot##n##Y                                                                       \
  }

constexpr DsaPublicKey kPublicKeys[] = {
    ENLIST32_DEVELOPMENT_PUBLIC_KEY(1), ENLIST32_DEVELOPMENT_PUBLIC_KEY(2), ENLIST32_DEVELOPMENT_PUBLIC_KEY(3),
    ENLIST32_DEVELOPMENT_PUBLIC_KEY(4), ENLIST32_DEVELOPMENT_PUBLIC_KEY(5), ENLIST32_DEVELOPMENT_PUBLIC_KEY(6),
    ENLIST32_DEVELOPMENT_PUBLIC_KEY(7), ENLIST32_DEVELOPMENT_PUBLIC_KEY(8), ENLIST32_DEVELOPMENT_PUBLIC_KEY(9),
    ENLIST32_DEVELOPMENT_PUBLIC_KEY(10),
};

#undef ENLIST32_DEVELOPMENT_PUBLIC_KEY

// Compares two big-endian numbers by value: {0x00, 0x05} and {0x05} are the same number, and so
// are an empty array and {0x00}.
bool SameNumber(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
  return WithoutLeadingZeros(a, aLength) == WithoutLeadingZeros(b, bLength);
}

}  // namespace

std::vector<std::uint8_t> WithoutLeadingZeros(const std::uint8_t* bytes, std::size_t length) {
  std::size_t skip = 0;
  while (skip < length && bytes[skip] == 0) ++skip;
  // An empty or all-zero input gives an empty vector, which is how a zero component is stored.
  return std::vector<std::uint8_t>(bytes + skip, bytes + length);
}

bool GetDevelopmentPublicKey(std::uint32_t slot, DsaPublicKey* out) {
  // The slot count comes from the table's size, so slot 0 or 11 gives false and leaves *out as it
  // was.
  if (out == nullptr || slot < 1 || slot > sizeof kPublicKeys / sizeof kPublicKeys[0]) return false;
  *out = kPublicKeys[slot - 1];
  return true;
}

bool IsDevelopmentPublicKey(const DsaPublicKey& key) {
  for (const DsaPublicKey& d : kPublicKeys) {
    // All four numbers must match one entry; a key that differs from an entry only by leading zero
    // bytes still counts as a development key.
    if (SameNumber(key.p, key.pLength, d.p, d.pLength) && SameNumber(key.q, key.qLength, d.q, d.qLength) &&
        SameNumber(key.g, key.gLength, d.g, d.gLength) && SameNumber(key.y, key.yLength, d.y, d.yLength))
      return true;
  }
  return false;
}
