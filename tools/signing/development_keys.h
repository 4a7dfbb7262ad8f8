// The development key pairs of the ten slots, whose public halves are the
// default key table of the program. The public halves are in every build of
// the signing tools (library dsa_signing); the private halves only where they
// are linked on purpose (library development_keys): tests, fuzz seeds,
// benchmarks and development builds of kpxsign, never a release build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/dsa/dsa_public_key.h"
#include "tools/signing/dsa_private_key.h"

// The public half of a slot's development key (1..10; any other gives false).
bool GetDevelopmentPublicKey(std::uint32_t slot, DsaPublicKey* out);

// True when the key equals the public half of any development key (in any
// slot): a file accepted by such a key verifies only because the program was
// built with development keys.
bool IsDevelopmentPublicKey(const DsaPublicKey& key);

// A big-endian number without its leading zero bytes, as key files hold it.
std::vector<std::uint8_t> WithoutLeadingZeros(const std::uint8_t* bytes, std::size_t length);

// Library development_keys only:

// The development key pair of a slot (1..10; any other number gives false).
bool GetDevelopmentKey(std::uint32_t slot, DsaPrivateKey* out);

// DsaSignDigest with the development key of a slot.
bool DsaSignDigestWithDevelopmentKey(const std::uint8_t* digest, std::size_t digestLength, std::uint32_t slot,
                                     std::vector<std::uint8_t>* signature);
