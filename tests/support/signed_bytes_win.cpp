/*
 * Signs test bytes without the signing tool: the kind's digest, a development-key DSA signature,
 * then the appended block.
 */
#include "tests/support/signed_bytes_win.h"

#include <gtest/gtest.h>

#include "signature/block_writer.h"
#include "signature/digest/digest_routines.h"
#include "signature/verification_rules.h"
#include "tools/signing/development_keys.h"

std::vector<uint8_t> SignedWithDevelopmentKey(const std::vector<uint8_t>& original, SignatureKind kind, KeySlot slot) {
  const VerificationRule& rule = RuleFor(kind);
  uint8_t digest[32] = {};
  // A failed step only marks the test failed, and the function still returns the bytes with a
  // block.
  EXPECT_TRUE(DigestSignedBytes(rule.family, original.data(), original.size(), digest));
  std::vector<uint8_t> signature;
  // Only the rule's digestLength bytes of the 32-byte buffer are signed.
  EXPECT_TRUE(DsaSignDigestWithDevelopmentKey(digest, rule.digestLength, slot, &signature));
  std::vector<uint8_t> out = original;
  AppendSignatureBlock(kind, signature, &out);
  return out;
}
