/*
 * FileKeySigner counts q's significant bytes and signs through DsaSignDigest with the key it
 * refers to.
 */
#include "tools/signing/digest_signer.h"

#include "tools/signing/dsa_sign.h"

std::size_t FileKeySigner::OrderBytes() const {
  std::size_t skip = 0;
  while (skip < key_.q.size() && key_.q[skip] == 0) ++skip;
  return key_.q.size() - skip;
}

bool FileKeySigner::Sign(const std::uint8_t* digest, std::size_t length,
                         std::vector<std::uint8_t>* signature) const {
  return DsaSignDigest(digest, length, key_, signature);
}
