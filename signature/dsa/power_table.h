// Powers of one fixed base modulo p, laid out so that base^e costs one
// Montgomery product per six bits of e and no squarings: about a third of a
// square-and-multiply exponentiation, once the table is built (about as much
// as twenty exponentiations). For public bases and exponents only: which
// entries are read depends on the exponent.
#pragma once

#include <cryptopp/integer.h>
#include <cryptopp/modarith.h>

#include <cstddef>
#include <vector>

class PowerTable {
 public:
  // Powers of `base` (an ordinary residue) for exponents of up to
  // `exponentBits` bits, in the group's Montgomery form.
  PowerTable(const CryptoPP::MontgomeryRepresentation& group, const CryptoPP::Integer& base,
             unsigned exponentBits);

  // *product (Montgomery form) times base^exponent. False, with *product
  // unchanged, for a negative exponent or one longer than the table covers.
  bool MultiplyByPower(const CryptoPP::MontgomeryRepresentation& group, const CryptoPP::Integer& exponent,
                       CryptoPP::Integer* product) const;

 private:
  static constexpr unsigned kWindowBits = 6;
  static constexpr std::size_t kDigits = (1u << kWindowBits) - 1;  // non-zero window values

  unsigned exponentBits_;
  // Window-major: entry [i * kDigits + d - 1] is base^(d * 2^(kWindowBits * i)).
  std::vector<CryptoPP::Integer> entries_;
};

// One verification key's g and y in tables, for a process that checks many
// signatures with that key (dsa_public_key.h). Immutable once made, so
// threads share it.
struct DsaKeyPowers {
  PowerTable g;
  PowerTable y;
};
