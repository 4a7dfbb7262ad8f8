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

// Where a slot's key stands in the table: slots 2..10 have their own; every
// other number, 1 included, takes slot 1's.
constexpr std::size_t KeyIndexOfSlot(KeySlot slot) {
  return slot > kFirstKeySlot && slot <= kLastKeySlot ? slot - kFirstKeySlot : 0;
}

// Slots 2..10 give their own key; every other number, 1 included, gives the
// key of slot 1. Returns false only when out is null.
bool GetVerificationKey(KeySlot slot, DsaPublicKey* out);

// DsaVerifyDigest with the key that GetVerificationKey gives for slot.
bool VerifyWithKeySlot(const std::uint8_t* digest, std::size_t digestLength,
                       const std::uint8_t* signature, std::size_t signatureLength,
                       KeySlot slot);

// VerifyWithKeySlot for a process that checks many signatures (kpxsign's
// verify over a release): after a few checks with one slot, its key's powers
// are made into tables once for the whole process (threads share them), and
// each later check costs about a third. The same answers.
bool VerifyWithKeySlotTabled(const std::uint8_t* digest, std::size_t digestLength,
                             const std::uint8_t* signature, std::size_t signatureLength,
                             KeySlot slot);
