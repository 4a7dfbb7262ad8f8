// The key slots' power tables, made on demand and kept for the process.
#include <array>
#include <atomic>
#include <mutex>

#include "signature/dsa/key_table.h"

namespace {

// The tables cost about twenty checks: a slot that has checked fewer
// signatures than this is checked directly, so checking one file costs no
// more than it did.
constexpr unsigned kChecksBeforeTables = 8;

struct SlotPowers {
  std::atomic<unsigned> checks{0};
  std::once_flag made;
  std::shared_ptr<const DsaKeyPowers> powers;  // written once, under `made`
};

std::array<SlotPowers, kKeySlotCount>& Slots() {
  static std::array<SlotPowers, kKeySlotCount> slots;
  return slots;
}

}  // namespace

bool VerifyWithKeySlotTabled(const std::uint8_t* digest, std::size_t digestLength,
                             const std::uint8_t* signature, std::size_t signatureLength, KeySlot slot) {
  DsaPublicKey key;
  if (!GetVerificationKey(slot, &key)) return false;
  SlotPowers& entry = Slots()[KeyIndexOfSlot(slot)];
  if (entry.checks.fetch_add(1, std::memory_order_relaxed) < kChecksBeforeTables)
    return DsaVerifyDigest(digest, digestLength, signature, signatureLength, key);
  std::call_once(entry.made, [&] { entry.powers = MakeDsaKeyPowers(key); });
  if (!entry.powers) return DsaVerifyDigest(digest, digestLength, signature, signatureLength, key);
  return DsaVerifyDigest(digest, digestLength, signature, signatureLength, key, *entry.powers);
}
