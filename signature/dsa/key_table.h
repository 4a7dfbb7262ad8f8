// The public keys the program trusts, addressed by slot, and the signature
// check against one slot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/dsa/dsa_public_key.h"

using KeySlot = std::uint32_t;

constexpr KeySlot kFirstKeySlot = 1;
constexpr KeySlot kLastKeySlot = 10;
constexpr std::size_t kKeySlotCount = kLastKeySlot - kFirstKeySlot + 1;

// The byte lengths a slot's key has: slots 1-4 a 1024-bit p (g and y as long)
// and a 160-bit q, which make 40-byte signatures; slots 5-10 a 2048-bit p and
// a 256-bit q, which make 64-byte ones.
struct KeySlotSizes {
  std::size_t modulus;
  std::size_t order;
};
constexpr KeySlotSizes SizesOfSlot(KeySlot slot) {
  return slot < kFirstKeySlot + 4 ? KeySlotSizes{128, 20} : KeySlotSizes{256, 32};
}

// Slots 2..10 give their own key; every other number, 1 included, gives the
// key of slot 1. Returns false only when out is null.
bool GetVerificationKey(KeySlot slot, DsaPublicKey* out);

// DsaVerifyDigest with the key that GetVerificationKey gives for slot.
bool VerifyWithKeySlot(const std::uint8_t* digest, std::size_t digestLength,
                       const std::uint8_t* signature, std::size_t signatureLength,
                       KeySlot slot);
