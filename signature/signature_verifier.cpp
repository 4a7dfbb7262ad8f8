// The decision over signed bytes in memory; portable, so the signing tool and
// the fuzz targets run exactly the verifier's check.
#include "signature/signature_verifier.h"

#include "signature/verification_rules.h"

bool VerifySignedBytes(const SignatureBlock& block, const uint8_t* bytes, uint32_t length) {
  const VerificationRule& rule = RuleFor(block.kind);
  uint8_t digest[32] = {};
  // An uncomputed digest is all zeros, and with a zero digest the check
  // accepts signatures anyone can compute from the public key: refuse.
  if (!rule.digest(bytes, length, digest)) return false;
  for (KeySlot slot : rule.slots) {
    if (VerifyWithKeySlot(digest, rule.digestLength, block.signature, rule.signatureLength, slot)) return true;
  }
  return false;
}
