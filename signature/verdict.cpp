/*
 * Turns a located signature block and what was read of its signed area into one Verdict.
 * JudgeSignature first asks the kind's key slots in their trial order, but only when the digest is
 * usable, and then picks a single refusal by fixed precedence. DescribeRefusal turns that refusal
 * into a line for people.
 */
#include "signature/verdict.h"

#include "signature/verification_rules.h"

namespace {

// A length of zero counts as all zero, so a rule whose digestLength is 0 never has a usable
// digest.
bool IsAllZero(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

Verdict JudgeSignature(const SignatureBlock& block, const SignedAreaReading& reading, SlotCheck check) {
  const VerificationRule& rule = RuleFor(block.kind);
  Verdict verdict;
  // An uncomputed digest is all zeros, and with a zero digest the check
  // accepts signatures anyone can compute from the public key: both refused
  // before any slot is asked.
  const bool digestUsable = reading.digestComputed && !IsAllZero(reading.digest, rule.digestLength);
  if (digestUsable) {
    // The loop stops at the first accepting slot, so answers lists the slots tried in order, and
    // only its last entry can be accepted.
    for (KeySlot slot : rule.slots) {
      const bool accepted = check(reading.digest, rule.digestLength, block.signature, rule.signatureLength, slot);
      verdict.answers.push_back({slot, accepted});
      if (accepted) break;
    }
  }
  // The checks run in this order: size, text-v1 over MZ, no digest, zero digest, then the keys. So
  // a 4 GiB area with no digest reports kSignedAreaTooLarge, and the slot answers stay filled even
  // when a rule refuses the file.
  if (block.SignedLength > kLargestSignedArea)
    verdict.refusal = Refusal::kSignedAreaTooLarge;
  else if (IsTextV1OverPeImage(block.kind, reading.head, block.SignedLength))
    verdict.refusal = Refusal::kTextV1OverPeImage;
  else if (!reading.digestComputed)
    verdict.refusal = Refusal::kNoDigest;
  else if (!digestUsable)
    verdict.refusal = Refusal::kZeroDigest;
  else if (verdict.answers.empty() || !verdict.answers.back().accepted)
    verdict.refusal = Refusal::kNoKeyAccepts;
  else
    verdict.refusal = Refusal::kNone;
  return verdict;
}

const char* DescribeRefusal(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "verified";
    case Refusal::kSignedAreaTooLarge:
      return "the signed area is 2 GiB or more, which Enlist32.exe, a 32-bit process, cannot hold in memory at once";
    case Refusal::kTextV1OverPeImage:
      return kTextV1OverPeImageReason;
    case Refusal::kNoDigest:
      return "the signed bytes could not be read";
    case Refusal::kZeroDigest:
      return "the digest is all zero bytes, which no signature may be trusted over";
    case Refusal::kNoKeyAccepts:
      break;
  }
  // kNoKeyAccepts breaks out of the switch to share this line, which also answers any value
  // outside the enum.
  return "no key slot of the block's kind accepts the signature";
}
