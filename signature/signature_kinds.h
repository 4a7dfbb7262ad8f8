// Everything one signature kind fixes, in one entry: its marker, how its
// block is laid out and written, the digest it signs, the key slots tried in
// order and the form's name on kpxsign's command line. The locator, the
// writer, the verdict and the signing tool all read their facts from here.
#pragma once

#include <cstdint>

#include "signature/digest/digest_stream.h"
#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"

struct VerificationRule {
  SignatureKind kind;
  const char* name;     // as reports name the block
  const char* cliName;  // as --form names it
  const char* marker;
  bool text;            // hex between two markers, or bytes before one
  DigestFamily family;
  const char* digestName;
  uint32_t digestLength;
  uint32_t signatureLength;
  uint32_t blockSize;    // from the block's first byte to its marker's last
  uint32_t writtenSize;  // what signing appends: a text block ends with CR LF
  KeySlot slots[3];
};

inline constexpr VerificationRule kSignatureKinds[] = {
    {SignatureKind::TextV1, "TextV1", "text-v1", kMarkerTextV1, true, DigestFamily::PrintableTextMd5,
     "MD5 of the printable bytes", 16, kSignatureSizeV1, kTextV1BlockSize, kTextV1BlockSize + 2, {2, 3, 1}},
    {SignatureKind::BinaryV1, "BinaryV1", "binary-v1", kMarkerBinaryV1, false, DigestFamily::PlainMd5, "MD5", 16,
     kSignatureSizeV1, kBinaryV1BlockSize, kBinaryV1BlockSize, {2, 1, 3}},
    {SignatureKind::TextV2, "TextV2", "text-v2", kMarkerTextV2, true, DigestFamily::PeImageSha256,
     "SHA-256 (PE checksum as zeros)", 32, kSignatureSizeV2, kTextV2BlockSize, kTextV2BlockSize + 2, {5, 6, 7}},
    {SignatureKind::BinaryV2, "BinaryV2", "binary-v2", kMarkerBinaryV2, false, DigestFamily::PeImageSha256,
     "SHA-256 (PE checksum as zeros)", 32, kSignatureSizeV2, kBinaryV2BlockSize, kBinaryV2BlockSize, {5, 6, 7}},
};

constexpr const VerificationRule& RuleFor(SignatureKind kind) {
  for (const VerificationRule& rule : kSignatureKinds)
    if (rule.kind == kind) return rule;
  return kSignatureKinds[1];  // the locator reports no other kind
}

constexpr uint32_t SignatureSizeOf(SignatureKind kind) { return RuleFor(kind).signatureLength; }
