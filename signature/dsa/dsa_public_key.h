// A DSA verification key and the check of a signature over a digest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One verification key (p, q, g, y). Each component is an unsigned integer
// stored big-endian; the bytes are owned by whoever built the key (the key
// table's are constant data of the program).
struct DsaPublicKey {
  const std::uint8_t* p;  // prime modulus
  std::size_t pLength;
  const std::uint8_t* q;  // prime order of the subgroup, divides p - 1
  std::size_t qLength;
  const std::uint8_t* g;  // generator of the subgroup of order q
  std::size_t gLength;
  const std::uint8_t* y;  // public value g^x mod p
  std::size_t yLength;
};

// Checks the signature r || s (each n bytes, big-endian, n = byte length of q
// without leading zeros) over the digest, which is taken whole as the
// big-endian integer h. Returns false on any mismatch, on a signature length
// other than 2n, on r or s outside 1..q-1, on null byte pointers with a
// non-zero length, and on any arithmetic failure (an even p, for instance).
// Retains nothing after it returns.
bool DsaVerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                     const std::uint8_t* signature, std::size_t signatureLength,
                     const DsaPublicKey& key);

// The powers of one key's g and y kept in tables (power_table.h): a check
// through them gives the same answer for about a third of the cost, once
// they are made (about twenty checks' worth). Null for numbers that make no
// group (an even p, for instance) and when memory runs out.
struct DsaKeyPowers;
std::shared_ptr<const DsaKeyPowers> MakeDsaKeyPowers(const DsaPublicKey& key);

// DsaVerifyDigest through the key's power tables, made from this same key.
bool DsaVerifyDigest(const std::uint8_t* digest, std::size_t digestLength,
                     const std::uint8_t* signature, std::size_t signatureLength,
                     const DsaPublicKey& key, const DsaKeyPowers& powers);
