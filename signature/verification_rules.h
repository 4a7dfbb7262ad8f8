// The rules over a signature kind's facts (signature_kinds.h) that are more
// than a table entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/signature_kinds.h"


// The text-v1 digest keeps only the bytes 0x20-0x7F, so over a PE image (a
// file that begins with "MZ") it leaves the code unsigned: the pairing is
// refused whatever the signature says. `head` holds the first
// min(2, signedLength) bytes of the file; a shorter signed area begins with
// the block's own marker, never with "MZ".
bool IsTextV1OverPeImage(SignatureKind kind, const uint8_t* head, uint64_t signedLength);

// Why such a file is refused, as the signing tool reports it.
constexpr char kTextV1OverPeImageReason[] =
    "text-v1 over a PE image: its digest drops every byte outside 0x20-0x7F, which leaves the code unsigned";
