#include "signature/dsa/key_table.h"

namespace {

// Defines kSlot1P ... kSlot10Y. A release build names its own file through
// the ENLIST32_KEY_TABLE cache option; the default holds development keys.
#include ENLIST32_KEY_TABLE_FILE

#define ENLIST32_SLOT_KEY(n)                                                        \
  DsaPublicKey {                                                                    \
    kSlot##n##P, sizeof kSlot##n##P, kSlot##n##Q, sizeof kSlot##n##Q, kSlot##n##G, \
        sizeof kSlot##n##G, kSlot##n##Y, sizeof kSlot##n##Y                         \
  }

constexpr DsaPublicKey kKeyTable[kKeySlotCount] = {
    ENLIST32_SLOT_KEY(1), ENLIST32_SLOT_KEY(2), ENLIST32_SLOT_KEY(3), ENLIST32_SLOT_KEY(4),
    ENLIST32_SLOT_KEY(5), ENLIST32_SLOT_KEY(6), ENLIST32_SLOT_KEY(7), ENLIST32_SLOT_KEY(8),
    ENLIST32_SLOT_KEY(9), ENLIST32_SLOT_KEY(10),
};

#undef ENLIST32_SLOT_KEY

// A table of the wrong shape must not build: the verifier's trial orders
// assume 40-byte signatures for slots 1-4 and 64-byte ones for slots 5-10,
// and the check needs an odd p. p and q must fill their width exactly.
constexpr bool HasShape(const DsaPublicKey& key, std::size_t modulus, std::size_t order) {
  return key.pLength == modulus && key.qLength == order && key.gLength == modulus &&
         key.yLength == modulus && (key.p[0] & 0x80) != 0 && (key.p[modulus - 1] & 1) != 0 &&
         (key.q[0] & 0x80) != 0;
}
constexpr bool TableHasShape() {
  for (std::size_t i = 0; i < kKeySlotCount; ++i) {
    const KeySlotSizes sizes = SizesOfSlot(static_cast<KeySlot>(kFirstKeySlot + i));
    if (!HasShape(kKeyTable[i], sizes.modulus, sizes.order))
      return false;
  }
  return true;
}
static_assert(TableHasShape(),
              "key table: slots 1-4 need a 1024-bit odd p, 128-byte g and y and a 160-bit q; "
              "slots 5-10 need a 2048-bit odd p, 256-byte g and y and a 256-bit q");

}  // namespace

bool GetVerificationKey(KeySlot slot, DsaPublicKey* out) {
  if (out == nullptr)
    return false;
  *out = kKeyTable[KeyIndexOfSlot(slot)];
  return true;
}

bool VerifyWithKeySlot(const std::uint8_t* digest, std::size_t digestLength,
                       const std::uint8_t* signature, std::size_t signatureLength,
                       KeySlot slot) {
  DsaPublicKey key;
  if (!GetVerificationKey(slot, &key))
    return false;
  return DsaVerifyDigest(digest, digestLength, signature, signatureLength, key);
}
