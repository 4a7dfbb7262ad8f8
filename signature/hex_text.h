// Bytes as hex text, two digits a byte, high nibble first: the one encoder
// behind the text blocks, the key files and every report that shows bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Text blocks and key files use upper case; reports and test messages lower.
enum class HexCase { Lower, Upper };

// Appends the digits to anything with push_back of characters (a string, or
// a byte vector that becomes a file).
template <typename Out>
void AppendHex(const std::uint8_t* bytes, std::size_t length, HexCase letters, Out* out) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (std::size_t i = 0; i < length; ++i) {
    out->push_back(static_cast<typename Out::value_type>(digits[bytes[i] >> 4]));
    out->push_back(static_cast<typename Out::value_type>(digits[bytes[i] & 15]));
  }
}

inline std::string HexText(const std::uint8_t* bytes, std::size_t length, HexCase letters = HexCase::Lower) {
  std::string text;
  text.reserve(2 * length);
  AppendHex(bytes, length, letters, &text);
  return text;
}
