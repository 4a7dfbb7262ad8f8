// The digests of signed bytes in memory, one per family of signature kinds:
// the streamed digests (digest_stream.h) over a single piece.
//
// Each reads its input under a structured-exception guard (the input is often
// a mapped view that can vanish) and returns true when it hashed every byte.
// On false (reading the input faulted) the digest is all zero and must not be
// used: a zero digest is exactly what a forged signature would need.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/digest/digest_stream.h"

// Writes DigestSizeOf(family) bytes.
bool DigestSignedBytes(DigestFamily family, const uint8_t* bytes, size_t length, uint8_t* digest);

// MD5 of all bytes.
bool PlainMd5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5DigestSize]);

// MD5 of the bytes 0x20..0x7F only, in order (line ends, tabs, other control
// bytes and every byte of 0x80 or above are dropped).
bool PrintableTextMd5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5DigestSize]);

// SHA-256 of a PE image with the optional header's CheckSum field read as
// zeros (see PeChecksumOffset); of all bytes for anything else.
bool PeImageSha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256DigestSize]);

// Offset of the CheckSum field when `bytes` is taken for a PE image
// (PeChecksumOffsetOf in signature/pe_layout.h). Returns false otherwise.
bool PeChecksumOffset(const uint8_t* bytes, size_t length, size_t* offset);
