/*
 * Turns the hex text of a text signature block into the signature's bytes, one pair a byte.
 */
#include "signature/block_locator.h"

#include <cstdlib>

void DecodeSignatureHex(const char* text, uint32_t byteCount, uint8_t* out) {
  for (uint32_t i = 0; i < byteCount; ++i) {
    const char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
    out[i] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16) & 0xFF);
  }
}
