// DSA signatures over a digest, as the program's check expects them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/signing/dsa_private_key.h"

// Signs the digest (taken whole as the big-endian integer h, exactly as
// DsaVerifyDigest reads it) with k derived deterministically from x and the
// digest by HMAC-SHA-256 as RFC 6979 does it. The result is r || s, each n
// bytes big-endian with n the byte length of q: 40 bytes for a 160-bit q,
// 64 bytes for a 256-bit q. The same key and digest always give the same
// signature. Returns false for a key that cannot sign (p even, q < 2, x out of
// range) or a null digest with a non-zero length.
bool DsaSignDigest(const std::uint8_t* digest, std::size_t digestLength, const DsaPrivateKey& key,
                   std::vector<std::uint8_t>* signature);
