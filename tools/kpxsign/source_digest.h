// The digest a block's kind prescribes, over the first bytes of a source read
// a piece at a time: equal to the verifier's routine over the same bytes.
#pragma once

#include <cstdint>

#include "signature/signature_block.h"
#include "signature/byte_source.h"

// False (digest all zero) when the bytes cannot be read.
bool DigestSource(SignatureKind kind, const ByteSource& source, uint64_t length, uint8_t* digest);
