// The DSA check with arbitrary slots, digests and signature bytes, against a
// textbook verification written with Crypto++'s plain integer arithmetic
// (byte-string decoding, modular powers one after the other). In signing mode
// the digest is signed with the slot's development key: that signature must
// verify with the slot, and with one of its bytes changed it must not.
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check_posix.h"
#include "signature/dsa/key_table.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using Bytes = std::vector<uint8_t>;
using CryptoPP::Integer;

Integer Decode(const uint8_t* bytes, size_t length) {
  return length ? Integer(bytes, length) : Integer::Zero();
}

bool ModelVerify(const Bytes& digest, const Bytes& signature, const DsaPublicKey& key) {
  const Integer p = Decode(key.p, key.pLength), q = Decode(key.q, key.qLength);
  const Integer g = Decode(key.g, key.gLength), y = Decode(key.y, key.yLength);
  const size_t n = q.ByteCount();
  if (signature.size() != 2 * n) return false;
  const Integer r = Decode(signature.data(), n), s = Decode(signature.data() + n, n);
  if (r.IsZero() || r >= q || s.IsZero() || s >= q) return false;
  const Integer w = s.InverseMod(q);
  const Integer u1 = Decode(digest.data(), digest.size()) * w % q;
  const Integer u2 = r * w % q;
  const Integer v = a_times_b_mod_c(a_exp_b_mod_c(g, u1, p), a_exp_b_mod_c(y, u2, p), p) % q;
  return v == r;
}

// Slots 2..10 are their own; every other number means slot 1.
KeySlot ModelSlot(uint32_t slot) { return slot >= 2 && slot <= 10 ? slot : 1; }

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
  Bytes Take(size_t count) {
    Bytes bytes(count);
    for (uint8_t& byte : bytes) byte = Next();
    return bytes;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  const uint32_t slot = input.Next() | input.Next() << 8;
  const uint8_t mode = input.Next();
  const Bytes digest = input.Take(input.Next() % 65);
  Bytes signature = input.Take(input.Next() % 130);

  DsaPublicKey key, expectedKey;
  FUZZ_CHECK(GetVerificationKey(slot, &key));
  FUZZ_CHECK(GetVerificationKey(ModelSlot(slot), &expectedKey));
  FUZZ_CHECK(key.p == expectedKey.p && key.y == expectedKey.y);

  const bool accepted = VerifyWithKeySlot(digest.data(), digest.size(), signature.data(), signature.size(), slot);
  FUZZ_CHECK(accepted == ModelVerify(digest, signature, key));

  if (mode & 1) {
    Bytes made;
    FUZZ_CHECK(DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), ModelSlot(slot), &made));
    FUZZ_CHECK(VerifyWithKeySlot(digest.data(), digest.size(), made.data(), made.size(), slot));
    made[input.Next() % made.size()] ^= static_cast<uint8_t>(1 + input.Next() % 255);
    FUZZ_CHECK(!VerifyWithKeySlot(digest.data(), digest.size(), made.data(), made.size(), slot));
  }
  return 0;
}
