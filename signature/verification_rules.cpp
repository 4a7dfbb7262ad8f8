#include "signature/verification_rules.h"

namespace {

const VerificationRule kRules[] = {
    {SignatureKind::TextV1, "TextV1", DigestFamily::PrintableTextMd5, "MD5 of the printable bytes", 16, kSignatureSizeV1, {2, 3, 1}},
    {SignatureKind::BinaryV1, "BinaryV1", DigestFamily::PlainMd5, "MD5", 16, kSignatureSizeV1, {2, 1, 3}},
    {SignatureKind::TextV2, "TextV2", DigestFamily::PeImageSha256, "SHA-256 (PE checksum as zeros)", 32, kSignatureSizeV2, {5, 6, 7}},
    {SignatureKind::BinaryV2, "BinaryV2", DigestFamily::PeImageSha256, "SHA-256 (PE checksum as zeros)", 32, kSignatureSizeV2,
     {5, 6, 7}},
};

}  // namespace

const VerificationRule& RuleFor(SignatureKind kind) {
  for (const VerificationRule& rule : kRules)
    if (rule.kind == kind) return rule;
  return kRules[1];  // the locator reports no other kind
}

bool IsTextV1OverPeImage(SignatureKind kind, const uint8_t* head, uint64_t signedLength) {
  return kind == SignatureKind::TextV1 && signedLength >= 2 && head[0] == 'M' && head[1] == 'Z';
}
