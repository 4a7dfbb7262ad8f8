// Decoding text blocks. The input supplies the hexadecimal text, the version,
// whether the opening marker matches, the trailing bytes and the signed text
// in front; the target builds the file and checks what the locator makes of
// it: found exactly when the markers agree and at most 119 bytes follow, at
// the offset where the block starts, each signature byte decoded as strtoul
// decodes its pair, and the canonical text of that signature decoding back to
// the same bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check_posix.h"
#include "signature/block_locator.h"
#include "signature/byte_source.h"

namespace {

using Bytes = std::vector<uint8_t>;

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// What strtoul with base 16 makes of the two characters, low 8 bits: blanks
// skipped, a sign accepted, digits up to the first non-digit.
uint8_t ModelPair(uint8_t first, uint8_t second) {
  const int high = HexValue(first), low = HexValue(second);
  if (high >= 0) return static_cast<uint8_t>(low >= 0 ? high * 16 + low : high);
  if (low < 0) return 0;
  if (IsSpace(first) || first == '+') return static_cast<uint8_t>(low);
  if (first == '-') return static_cast<uint8_t>(-low);
  return 0;
}

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

Bytes BuildFile(const Bytes& signedText, const char* opening, const char* closing, const Bytes& hexText,
                const Bytes& trailer) {
  Bytes file = signedText;
  file.insert(file.end(), opening, opening + kMarkerSize);
  file.insert(file.end(), hexText.begin(), hexText.end());
  file.insert(file.end(), closing, closing + kMarkerSize);
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input{data, size};
  const uint8_t flags = input.Next();
  const bool version2 = flags & 1;
  const bool openingMatches = !(flags & 2);
  const size_t trailerLength = input.Next() | (flags & 4 ? 0x100 : 0);
  const SignatureKind kind = version2 ? SignatureKind::TextV2 : SignatureKind::TextV1;
  const uint32_t length = SignatureSizeOf(kind);

  Bytes trailer(trailerLength);
  for (uint8_t& byte : trailer) byte = input.Next() % 0x21;
  Bytes hexText(2 * length);
  for (uint8_t& byte : hexText) byte = input.Next();
  const Bytes signedText(data + input.at, data + size);

  const char* marker = version2 ? kMarkerTextV2 : kMarkerTextV1;
  const char* other = version2 ? kMarkerTextV1 : kMarkerTextV2;
  const Bytes file = BuildFile(signedText, openingMatches ? marker : other, marker, hexText, trailer);
  MemorySource memoryBytes(file);
  SourceFile memory(memoryBytes);
  SignatureBlock block;
  const bool found = FindTextBlock(memory, &block);
  FUZZ_CHECK(found == (openingMatches && trailerLength < kTextTrailerScanPositions));
  if (!found) return 0;
  FUZZ_CHECK(block.kind == kind);
  FUZZ_CHECK(block.SignedLength == signedText.size());
  for (uint32_t i = 0; i < length; ++i) FUZZ_CHECK(block.signature[i] == ModelPair(hexText[2 * i], hexText[2 * i + 1]));

  // The canonical text of the decoded signature reads back as the same bytes.
  static const char kHex[] = "0123456789ABCDEF";
  Bytes canonical;
  for (uint32_t i = 0; i < length; ++i) {
    canonical.push_back(static_cast<uint8_t>(kHex[block.signature[i] >> 4]));
    canonical.push_back(static_cast<uint8_t>(kHex[block.signature[i] & 15]));
  }
  MemorySource againBytes(BuildFile(signedText, marker, marker, canonical, trailer));
  SourceFile again(againBytes);
  SignatureBlock reread;
  FUZZ_CHECK(FindTextBlock(again, &reread));
  FUZZ_CHECK(std::memcmp(reread.signature, block.signature, length) == 0);
  return 0;
}
