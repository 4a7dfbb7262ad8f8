#include "tools/signing/dsa_sign.h"

#include <cryptopp/eprecomp.h>
#include <cryptopp/hmac.h>
#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>
#include <cryptopp/modexppc.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

Integer Decode(const std::uint8_t* bytes, std::size_t length) {
  return length == 0 ? Integer::Zero() : Integer(bytes, length);
}

SecByteBlock Encode(const Integer& value, std::size_t width) {
  SecByteBlock bytes(width);
  value.Encode(bytes, bytes.size());
  return bytes;
}

// The HMAC-SHA-256 generator of RFC 6979, section 3.2, steps b to h.
class NonceGenerator {
 public:
  NonceGenerator(const Integer& q, const Integer& x, const std::uint8_t* digest,
                 std::size_t digestLength)
      : q_(q), qBits_(q.BitCount()), k_(kHashSize), v_(kHashSize) {
    const std::size_t rlen = (qBits_ + 7) / 8;
    const SecByteBlock privateOctets = Encode(x, rlen);
    const SecByteBlock digestOctets = Encode(BitsToInt(digest, digestLength) % q_, rlen);
    std::fill(v_.begin(), v_.end(), 0x01);
    std::fill(k_.begin(), k_.end(), 0x00);
    for (std::uint8_t marker : {0x00, 0x01}) {
      Mac({v_, {&marker, 1}, privateOctets, digestOctets}, &k_);
      Mac({v_}, &v_);
    }
  }

  // The next candidate in 1..q-1; called again when a candidate gives r = 0
  // or s = 0, as step h.3 requires.
  Integer Next() {
    for (;;) {
      if (started_) {
        const std::uint8_t zero = 0x00;
        Mac({v_, {&zero, 1}}, &k_);
        Mac({v_}, &v_);
      }
      started_ = true;
      SecByteBlock t;
      while (t.size() * 8 < qBits_) {
        Mac({v_}, &v_);
        t += v_;
      }
      const Integer k = BitsToInt(t, t.size());
      if (k.IsPositive() && k < q_)
        return k;
    }
  }

 private:
  static constexpr std::size_t kHashSize = CryptoPP::SHA256::DIGESTSIZE;

  struct Piece {
    Piece(const SecByteBlock& block) : bytes(block.data()), length(block.size()) {}
    Piece(const std::uint8_t* b, std::size_t n) : bytes(b), length(n) {}
    const std::uint8_t* bytes;
    std::size_t length;
  };

  void Mac(std::initializer_list<Piece> pieces, SecByteBlock* out) {
    CryptoPP::HMAC<CryptoPP::SHA256> mac(k_, k_.size());
    for (const Piece& piece : pieces)
      mac.Update(piece.bytes, piece.length);
    SecByteBlock result(kHashSize);
    mac.Final(result);
    *out = result;
  }

  // bits2int: the leftmost qlen bits of the string as an integer.
  Integer BitsToInt(const std::uint8_t* bytes, std::size_t length) const {
    Integer value = Decode(bytes, length);
    if (length * 8 > qBits_)
      value >>= static_cast<unsigned int>(length * 8 - qBits_);
    return value;
  }

  const Integer q_;
  const std::size_t qBits_;
  SecByteBlock k_, v_;
  bool started_ = false;
};

// g^k mod p through Crypto++'s fixed-base precomputation of g, as its own
// DSA signer computes it: made once per key for the process (a run signs file
// after file with one key) and shared by its threads, each signature then
// costs half. Only the table is shared; each power gets its own Montgomery
// workspace. The table is read at places that depend on k, as the
// square-and-multiply it replaces was. No thread-local state: this code also
// runs inside a token module's DLL, where thread-local destructors hang the
// process at exit under the MinGW runtime.
class PowersOfG {
 public:
  PowersOfG(const Integer& p, const Integer& g) : p_(p), g_(g) {
    CryptoPP::ModExpPrecomputation group;
    group.SetModulus(p);
    table_.SetBase(group, g);
    table_.Precompute(group, p.BitCount(), kStorage);
  }

  static std::shared_ptr<const PowersOfG> For(const Integer& p, const Integer& g) {
    static std::mutex lock;
    static std::vector<std::shared_ptr<const PowersOfG>> made;
    const std::lock_guard<std::mutex> hold(lock);
    for (const std::shared_ptr<const PowersOfG>& powers : made)
      if (powers->p_ == p && powers->g_ == g) return powers;
    if (made.size() == kMostKeys) made.erase(made.begin());
    made.push_back(std::make_shared<const PowersOfG>(p, g));
    return made.back();
  }

  Integer Power(const Integer& k) const {
    CryptoPP::ModExpPrecomputation group;
    group.SetModulus(p_);
    return table_.Exponentiate(group, k);
  }

 private:
  static constexpr unsigned kStorage = 16;
  static constexpr size_t kMostKeys = 4;
  Integer p_, g_;
  CryptoPP::DL_FixedBasePrecomputationImpl<Integer> table_;
};

bool SignOrThrow(const std::uint8_t* digest, std::size_t digestLength, const DsaPrivateKey& key,
                 std::vector<std::uint8_t>* signature) {
  const Integer p = Decode(key.p.data(), key.p.size());
  const Integer q = Decode(key.q.data(), key.q.size());
  const Integer g = Decode(key.g.data(), key.g.size());
  const Integer x = Decode(key.x.data(), key.x.size());
  if (!p.IsOdd() || q < Integer::Two() || !x.IsPositive() || x >= q)
    return false;

  // The whole digest is h, as the verifier reads it; RFC 6979 only shapes k.
  const Integer h = Decode(digest, digestLength) % q;
  const std::size_t n = q.ByteCount();
  const std::shared_ptr<const PowersOfG> powers = PowersOfG::For(p, g);
  NonceGenerator nonces(q, x, digest, digestLength);
  for (;;) {
    const Integer k = nonces.Next();
    const Integer r = powers->Power(k) % q;
    if (r.IsZero())
      continue;
    const Integer s = CryptoPP::ModularMultiplication(k.InverseMod(q), (h + x * r) % q, q);
    if (s.IsZero())
      continue;
    signature->assign(2 * n, 0);
    r.Encode(signature->data(), n);
    s.Encode(signature->data() + n, n);
    return true;
  }
}

}  // namespace

bool DsaSignDigest(const std::uint8_t* digest, std::size_t digestLength, const DsaPrivateKey& key,
                   std::vector<std::uint8_t>* signature) {
  if (signature == nullptr || (digest == nullptr && digestLength != 0))
    return false;
  try {
    return SignOrThrow(digest, digestLength, key, signature);
  } catch (...) {
    return false;
  }
}
