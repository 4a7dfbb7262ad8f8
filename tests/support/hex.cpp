/*
 * Hex text for tests comes from HexText, the signature code's own formatter.
 */
#include "tests/support/hex.h"

#include "signature/hex_text.h"

std::string ToHex(const uint8_t* bytes, size_t length) { return HexText(bytes, length); }
