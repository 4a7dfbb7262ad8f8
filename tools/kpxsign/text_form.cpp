/*
 * Finds the first byte that is not printable ASCII, tab, CR or LF, either in a buffer or in a
 * source walked piece by piece, and words the find for an error message.
 */
#include "tools/kpxsign/text_form.h"

#include <cstdio>

namespace {

bool IsText(uint8_t byte) { return (byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\r' || byte == '\n'; }

}  // namespace

NonTextByte FindNonTextByte(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (!IsText(bytes[i])) return {true, i, bytes[i]};
  return {};
}

NonTextByte FindNonTextByte(const ByteSource& source, uint64_t length) {
  NonTextByte found;
  // Adding the piece's offset turns a piece-relative index into a file offset; for example, index
  // 5 in the piece starting at 100 reports 105. Returning false stops the walk at the first find.
  ForEachPiece(source, length, [&](const uint8_t* bytes, size_t count, uint64_t offset) {
    found = FindNonTextByte(bytes, count);
    if (found.found) found.offset += offset;
    return !found.found;
  });
  return found;
}

std::string DescribeNonTextByte(const NonTextByte& byte) {
  // 0x7F is tested first because it is neither below 0x20 nor treated as plain non-ASCII.
  const char* why = byte.value == 0x7F  ? "a control character (DEL) that text does not hold"
                    : byte.value < 0x20 ? "a control byte that the text-v1 digest leaves unsigned"
                                        : "a non-ASCII byte that the text-v1 digest leaves unsigned";
  char text[160];
  snprintf(text, sizeof text, "offset %llu holds byte 0x%02X, %s", static_cast<unsigned long long>(byte.offset),
           byte.value, why);
  return text;
}
