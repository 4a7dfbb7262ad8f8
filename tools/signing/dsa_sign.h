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

// The development key pair of a slot (1..10; any other number gives false).
// These keys sign test fixtures only; the public halves are the default key
// table of the program.
bool GetDevelopmentKey(std::uint32_t slot, DsaPrivateKey* out);

// True when the key equals the public half of any development key (in any
// slot): a file accepted by such a key verifies only because the program was
// built with development keys.
bool IsDevelopmentPublicKey(const DsaPublicKey& key);

// DsaSignDigest with the development key of a slot.
bool DsaSignDigestWithDevelopmentKey(const std::uint8_t* digest, std::size_t digestLength,
                                     std::uint32_t slot, std::vector<std::uint8_t>* signature);
