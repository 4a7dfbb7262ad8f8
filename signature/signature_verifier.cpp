// The decision over signed bytes in memory; portable, so the signing tool and
// the fuzz targets run exactly the verifier's check.
#include "signature/signature_verifier.h"

#include "cmnos/seh_guard.h"
#include "signature/verification_rules.h"

namespace {

bool IsAllZero(const uint8_t* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// The first bytes of the signed area, read under the guard: a mapped view may
// fault like any other read of it. False when the read faulted.
bool ReadHead(const uint8_t* bytes, uint32_t length, uint8_t (&head)[2]) {
  return CallGuarded([&] {
    for (uint32_t i = 0; i < length && i < 2; ++i) head[i] = bytes[i];
  });
}

}  // namespace

bool VerifySignedBytesWith(const VerificationRule& rule, const SignatureBlock& block, const uint8_t* bytes,
                           uint32_t length) {
  uint8_t head[2] = {};
  if (!ReadHead(bytes, length, head) || IsTextV1OverPeImage(block.kind, head, length)) return false;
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
