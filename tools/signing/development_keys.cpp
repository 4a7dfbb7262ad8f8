// The development key pairs. They sign test fixtures only and must never be
// linked into the program: a release build takes its own public key table.
#include "tools/signing/dsa_sign.h"

namespace {

#include "signature/dsa/dev_public_keys.inc"
#include "tools/keys/dev_private_keys.inc"

struct Slot {
  DsaPublicKey key;
  const std::uint8_t* x;
  std::size_t xLength;
};

#define ENLIST32_DEVELOPMENT_SLOT(n)                                                   \
  Slot {                                                                               \
    {kSlot##n##P, sizeof kSlot##n##P, kSlot##n##Q, sizeof kSlot##n##Q, kSlot##n##G,     \
     sizeof kSlot##n##G, kSlot##n##Y, sizeof kSlot##n##Y},                              \
        kSlot##n##X, sizeof kSlot##n##X                                                \
  }

constexpr Slot kSlots[] = {
    ENLIST32_DEVELOPMENT_SLOT(1), ENLIST32_DEVELOPMENT_SLOT(2), ENLIST32_DEVELOPMENT_SLOT(3),
    ENLIST32_DEVELOPMENT_SLOT(4), ENLIST32_DEVELOPMENT_SLOT(5), ENLIST32_DEVELOPMENT_SLOT(6),
    ENLIST32_DEVELOPMENT_SLOT(7), ENLIST32_DEVELOPMENT_SLOT(8), ENLIST32_DEVELOPMENT_SLOT(9),
    ENLIST32_DEVELOPMENT_SLOT(10),
};

#undef ENLIST32_DEVELOPMENT_SLOT

// Leading zero bytes are dropped, as key files hold them.
std::vector<std::uint8_t> Trimmed(const std::uint8_t* bytes, std::size_t length) {
  std::size_t skip = 0;
  while (skip < length && bytes[skip] == 0)
    ++skip;
  return std::vector<std::uint8_t>(bytes + skip, bytes + length);
}

bool SameNumber(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
  return Trimmed(a, aLength) == Trimmed(b, bLength);
}

}  // namespace

bool IsDevelopmentPublicKey(const DsaPublicKey& key) {
  for (const Slot& slot : kSlots) {
    const DsaPublicKey& d = slot.key;
    if (SameNumber(key.p, key.pLength, d.p, d.pLength) && SameNumber(key.q, key.qLength, d.q, d.qLength) &&
        SameNumber(key.g, key.gLength, d.g, d.gLength) && SameNumber(key.y, key.yLength, d.y, d.yLength))
      return true;
  }
  return false;
}

bool GetDevelopmentKey(std::uint32_t slot, DsaPrivateKey* out) {
  if (out == nullptr || slot < 1 || slot > sizeof kSlots / sizeof kSlots[0])
    return false;
  const Slot& s = kSlots[slot - 1];
  *out = DsaPrivateKey{Trimmed(s.key.p, s.key.pLength), Trimmed(s.key.q, s.key.qLength),
                       Trimmed(s.key.g, s.key.gLength), Trimmed(s.key.y, s.key.yLength),
                       Trimmed(s.x, s.xLength)};
  return true;
}
