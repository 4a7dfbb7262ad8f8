// The one verdict on a file's signature: Enlist32.exe's gate (over mapped or
// copied bytes) and the signing tool's verify (over streamed bytes, any size)
// both end here, so a file is never judged two ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"

// Why a located block is refused; kNone when the file verifies.
enum class Refusal {
  kNone,
  kSignedAreaTooLarge,  // the program holds the signed area in memory whole, which a 32-bit process cannot
  kTextV1OverPeImage,   // the text-v1 digest would leave a PE image's code unsigned
  kNoDigest,            // the signed bytes could not be read
  kZeroDigest,          // an all-zero digest, which signatures computed from a public key alone match
  kNoKeyAccepts,        // no key slot of the kind's trial order accepts the signature
};

// The largest signed area the program takes: below 2 GiB.
constexpr uint64_t kLargestSignedArea = (2ull << 30) - 1;

// What was read of the signed area: its first two bytes (as many as it has)
// and the digest the block's kind prescribes.
struct SignedAreaReading {
  uint8_t head[2] = {};
  bool digestComputed = false;
  uint8_t digest[32] = {};
};

struct SlotAnswer {
  KeySlot slot;
  bool accepted;
};

struct Verdict {
  Refusal refusal = Refusal::kNoKeyAccepts;
  // The kind's trial order up to the first acceptance; empty when the digest
  // was unusable.
  std::vector<SlotAnswer> answers;
  bool verified() const { return refusal == Refusal::kNone; }
};

// The check of a digest against one key slot (the built-in key table's, or a
// stand-in's in the tests).
using SlotCheck = bool (*)(const uint8_t* digest, size_t digestLength, const uint8_t* signature,
                           size_t signatureLength, KeySlot slot);

// Pure: the verdict on `block` from what was read of its signed area. The
// slots are tried whenever the digest is usable, so a refusal by rule still
// shows what the keys say.
Verdict JudgeSignature(const SignatureBlock& block, const SignedAreaReading& reading,
                       SlotCheck check = VerifyWithKeySlot);

// One line on why a file was refused, for people.
const char* DescribeRefusal(Refusal refusal);
