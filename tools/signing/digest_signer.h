// Whatever signs a digest for a signature block: a key file's private half
// (deterministic k) or a key that stays inside a token (the token's k).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/signing/dsa_private_key.h"

class DigestSigner {
 public:
  virtual ~DigestSigner() = default;
  // The byte length of q: 20 for a 1024-bit key, 32 for a 2048-bit key.
  virtual std::size_t OrderBytes() const = 0;
  // r || s over the digest taken whole as the big-endian integer h, each
  // OrderBytes() long; false when the key cannot sign.
  virtual bool Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const = 0;
};

// A key file's key, signing with DsaSignDigest (RFC 6979 k).
class FileKeySigner : public DigestSigner {
 public:
  explicit FileKeySigner(const DsaPrivateKey& key) : key_(key) {}
  std::size_t OrderBytes() const override;
  bool Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const override;

 private:
  const DsaPrivateKey& key_;
};
