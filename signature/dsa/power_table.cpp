/*
 * Builds a table of powers of a fixed base in Montgomery form. base^e then costs one Montgomery
 * product per non-zero six-bit window of e.
 */
#include "signature/dsa/power_table.h"

using CryptoPP::Integer;

PowerTable::PowerTable(const CryptoPP::MontgomeryRepresentation& group, const Integer& base, unsigned exponentBits)
    : exponentBits_(exponentBits) {
  // A 160-bit exponent needs (160 + 5) / 6 = 27 windows of 63 entries.
  const std::size_t windows = (exponentBits + kWindowBits - 1) / kWindowBits;
  entries_.resize(windows * kDigits);
  // The window's unit power, base^(2^(kWindowBits * i)), and its multiples.
  Integer unit = group.ConvertIn(base % group.GetModulus());
  for (std::size_t i = 0; i < windows; ++i) {
    Integer* row = &entries_[i * kDigits];
    row[0] = unit;
    for (std::size_t d = 1; d < kDigits; ++d) row[d] = group.Multiply(row[d - 1], unit);
    // row[62] is unit^63, so this gives unit^64, the next window's unit.
    unit = group.Multiply(row[kDigits - 1], unit);
  }
}

bool PowerTable::MultiplyByPower(const CryptoPP::MontgomeryRepresentation& group, const Integer& exponent,
                                 Integer* product) const {
  if (exponent.IsNegative() || exponent.BitCount() > exponentBits_) return false;
  const std::size_t windows = entries_.size() / kDigits;
  Integer result = *product;
  for (std::size_t i = 0; i < windows; ++i) {
    const unsigned long digit = exponent.GetBits(i * kWindowBits, kWindowBits);
    // A zero digit adds no factor.
    if (digit != 0) result = group.Multiply(result, entries_[i * kDigits + digit - 1]);
  }
  *product = result;
  return true;
}
