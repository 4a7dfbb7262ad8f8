// The decision over signed bytes in memory; portable, so the signing tool and
// the fuzz targets run exactly the verifier's check.
#include "signature/signature_verifier.h"

#include "signature/verification_rules.h"

namespace {

bool IsAllZero(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

bool VerifySignedBytesWith(const VerificationRule& rule, const SignatureBlock& block, const uint8_t* bytes,
                           uint32_t length) {
  uint8_t digest[32] = {};
  // An uncomputed digest is all zeros, and with a zero digest the check
  // accepts signatures anyone can compute from the public key: refuse it,
  // also when a routine reported success but left the buffer untouched.
  if (!rule.digest(bytes, length, digest) || IsAllZero(digest, rule.digestLength)) return false;
  for (KeySlot slot : rule.slots) {
    if (VerifyWithKeySlot(digest, rule.digestLength, block.signature, rule.signatureLength, slot)) return true;
  }
  return false;
}

bool VerifySignedBytes(const SignatureBlock& block, const uint8_t* bytes, uint32_t length) {
  return VerifySignedBytesWith(RuleFor(block.kind), block, bytes, length);
}
