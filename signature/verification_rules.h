// What a signature block's kind prescribes: the digest of the signed bytes,
// the lengths handed to the check, and the key slots tried in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/digest/digest_stream.h"
#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"

struct VerificationRule {
  SignatureKind kind;
  const char* name;
  DigestFamily family;
  const char* digestName;
  uint32_t digestLength;
  uint32_t signatureLength;
  KeySlot slots[3];
};

const VerificationRule& RuleFor(SignatureKind kind);

// The text-v1 digest keeps only the bytes 0x20-0x7F, so over a PE image (a
// file that begins with "MZ") it leaves the code unsigned: the pairing is
// refused whatever the signature says. `head` holds the first
// min(2, signedLength) bytes of the file; a shorter signed area begins with
// the block's own marker, never with "MZ".
bool IsTextV1OverPeImage(SignatureKind kind, const uint8_t* head, uint64_t signedLength);

// Why such a file is refused, as the signing tool reports it.
constexpr char kTextV1OverPeImageReason[] =
    "text-v1 over a PE image: its digest drops every byte outside 0x20-0x7F, which leaves the code unsigned";
