// The DSA check's tests: digests and signatures made with the development
// keys, and a skip where the build's key table holds other keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "signature/dsa/key_table.h"
#include "tools/signing/development_keys.h"

namespace dsa_fixture {

using Bytes = std::vector<std::uint8_t>;

inline Bytes DigestFor(KeySlot slot, std::uint8_t seed) {
  Bytes digest(slot <= 4 ? 16 : 32);
  for (std::size_t i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + slot);
  return digest;
}

inline Bytes SignWithSlot(KeySlot slot, const Bytes& digest) {
  Bytes signature;
  EXPECT_TRUE(DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), slot, &signature));
  return signature;
}

// The signing tests need the development keys in the table; a build with a
// release table (ENLIST32_KEY_TABLE) skips them.
inline bool TableHoldsDevelopmentKeys() {
  for (KeySlot slot = kFirstKeySlot; slot <= kLastKeySlot; ++slot) {
    DsaPublicKey table;
    DsaPrivateKey development;
    if (!GetVerificationKey(slot, &table) || !GetDevelopmentKey(slot, &development))
      return false;
    if (WithoutLeadingZeros(table.p, table.pLength) != development.p ||
        WithoutLeadingZeros(table.y, table.yLength) != development.y)
      return false;
  }
  return true;
}

#define SKIP_WITHOUT_DEVELOPMENT_TABLE()                                   \
  if (!TableHoldsDevelopmentKeys())                                        \
  GTEST_SKIP() << "the key table is not the development table"

}  // namespace dsa_fixture
