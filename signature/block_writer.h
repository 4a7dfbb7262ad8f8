// The write side of the block layouts (signature_block.h): a signature put
// into the block of its kind, as the signing tool appends it to a file.
#pragma once

#include <cstdint>
#include <vector>

#include "signature/signature_block.h"

// Appends the block: the signature and the closing marker for the binary
// kinds; the marker, the signature in upper-case hex, the marker again and
// CR LF for the text kinds.
void AppendSignatureBlock(SignatureKind kind, const std::vector<uint8_t>& signature, std::vector<uint8_t>* out);
