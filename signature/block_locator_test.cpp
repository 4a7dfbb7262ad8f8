/*
 * Checks the signature block search on files built in memory: helpers assemble filler, binary and
 * text blocks carrying signature bytes 1, 2, 3, ..., and small PE images, and each file is
 * searched through a SourceFile over a MemorySource. ExpectLocated compares the outcome, kind,
 * signed length and signature bytes. Separate tests cover a marker too near the start, a short
 * COFF header read and the decoding of single hex pairs.
 */
#include "signature/block_locator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/byte_source.h"
#include "tests/support/pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The default 'x' lies above 0x20, so FindTextBlock stops at it instead of skipping it as a
// trailing control byte; pass 0 for padding in front of a certificate table.
Bytes Filler(size_t count, uint8_t value = 'x') { return Bytes(count, value); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Signature bytes 1, 2, 3, ... so a wrong offset shows.
Bytes SignatureBytes(uint32_t length) {
  Bytes bytes(length);
  for (uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

// Same order as AppendSignatureBlock writes the binary kinds: the signature first, then the
// closing marker.
Bytes BinaryBlock(SignatureKind kind) {
  return Join({SignatureBytes(SignatureSizeOf(kind)),
               Text(kind == SignatureKind::BinaryV2 ? kMarkerBinaryV2 : kMarkerBinaryV1)});
}

// Two digits a byte, high nibble first: 0xA5 gives "A5", or "a5" when upper is false.
std::string Hex(const Bytes& bytes, bool upper) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += (upper ? kUpper : kLower)[b >> 4];
    out += (upper ? kUpper : kLower)[b & 15];
  }
  return out;
}

// Opening marker, hex, closing marker, without the CR LF the writer appends; `opening` lets a case
// put a wrong opening marker in front of a sound body.
Bytes TextBlock(SignatureKind kind, bool upper = true, const char* opening = nullptr) {
  const char* marker = kind == SignatureKind::TextV2 ? kMarkerTextV2 : kMarkerTextV1;
  return Text(std::string(opening ? opening : marker) + Hex(SignatureBytes(SignatureSizeOf(kind)), upper) + marker);
}

// One byte shorter than a whole TextV1 block, so FindTextBlock cannot fit one in the file.
Bytes WithoutFirstByte(const Bytes& bytes) { return Bytes(bytes.begin() + 1, bytes.end()); }

// A PE image: 0x200 bytes of headers, then `tail`, then a 16-byte certificate
// table that the header names (at `tableOffset` when given).
Bytes PeImage(const Bytes& tail, uint16_t machine = 0x14C, uint32_t tableOffset = 0) {
  // The header is zeros apart from the fields WritePeHeaders sets, so a block in `tail` starts at
  // 0x200, which is the signed length the PE cases expect; the 0xCC bytes sit at the file's end,
  // where no marker lies.
  const size_t headerSize = 0x200;
  Bytes image = Filler(headerSize, 0);
  PeHeaderFields fields;
  fields.machine = machine;
  fields.tableOffset = tableOffset ? tableOffset : static_cast<uint32_t>(headerSize + tail.size());
  WritePeHeaders(&image, fields);
  return Join({image, tail, Filler(16, 0xCC)});
}

// kind and signedLength are only compared when found is true.
struct Expectation {
  const char* name;
  Bytes file;
  bool found;
  SignatureKind kind;
  uint64_t signedLength;
};

// Each case places a marker at one of FindBinaryTrailer's positions: the file's end or the
// certificate table, directly there or behind a BinaryV1 block.
std::vector<Expectation> BinaryCases() {
  using K = SignatureKind;
  return {
      {"71 bytes ending in a BinaryV1 block", Join({Filler(23), BinaryBlock(K::BinaryV1)}), true, K::BinaryV1, 23},
      {"47 bytes: too short for any block", Join({Filler(39), Text(kMarkerBinaryV1)}), false, K::BinaryV1, 0},
      {"exactly one BinaryV1 block", BinaryBlock(K::BinaryV1), true, K::BinaryV1, 0},
      {"exactly one BinaryV2 block", BinaryBlock(K::BinaryV2), true, K::BinaryV2, 0},
      {"BinaryV2 followed by BinaryV1", Join({Filler(10), BinaryBlock(K::BinaryV2), BinaryBlock(K::BinaryV1)}), true,
       K::BinaryV2, 10},
      {"120 bytes: BinaryV2 then BinaryV1", Join({BinaryBlock(K::BinaryV2), BinaryBlock(K::BinaryV1)}), true,
       K::BinaryV2, 0},
      // The BinaryV2 marker sits at S - 56, where step 3 would look were it
      // tried below 120 bytes; its signature would then start before offset 0.
      {"119 bytes: no room for the pair, the BinaryV1 block wins",
       Join({Filler(63), Text(kMarkerBinaryV2), BinaryBlock(K::BinaryV1)}), true, K::BinaryV1, 71},
      {"BinaryV1 marker followed by zeros without a certificate table",
       Join({Filler(30), BinaryBlock(K::BinaryV1), Filler(8, 0)}), false, K::BinaryV1, 0},
      {"PE: BinaryV2 directly before the certificate table", PeImage(BinaryBlock(K::BinaryV2)), true, K::BinaryV2,
       0x200},
      {"PE: BinaryV2, 4 zero bytes, certificate table", PeImage(Join({BinaryBlock(K::BinaryV2), Filler(4, 0)})), true,
       K::BinaryV2, 0x200},
      {"PE32+: BinaryV2 before the certificate table", PeImage(BinaryBlock(K::BinaryV2), 0x8664), true,
       K::BinaryV2, 0x200},
      {"PE: BinaryV1 before the certificate table", PeImage(Join({BinaryBlock(K::BinaryV1), Filler(7, 0)})), true,
       K::BinaryV1, 0x200},
      {"PE: BinaryV2 and BinaryV1 before the certificate table",
       PeImage(Join({BinaryBlock(K::BinaryV2), BinaryBlock(K::BinaryV1), Filler(3, 0)})), true, K::BinaryV2, 0x200},
      {"PE: 8 zero bytes are more than alignment", PeImage(Join({BinaryBlock(K::BinaryV2), Filler(8, 0)})), false,
       K::BinaryV2, 0},
  };
}

// Unusable and NotFound both count as not found here; binaryOnly calls FindBinaryTrailer alone,
// otherwise the text search runs too.
void ExpectLocated(const Expectation& c, bool binaryOnly) {
  SCOPED_TRACE(c.name);
  MemorySource fileBytes(c.file);
  SourceFile file(fileBytes);
  SignatureBlock block;
  const bool found = (binaryOnly ? FindBinaryTrailer(file, &block) : FindSignatureBlock(file, &block)) ==
                     TrailerSearch::Found;
  ASSERT_EQ(c.found, found);
  if (!found) return;
  EXPECT_EQ(c.kind, block.kind);
  // The signature bytes are compared only up to the size of the expected kind.
  EXPECT_EQ(c.signedLength, block.SignedLength);
  const Bytes expected = SignatureBytes(SignatureSizeOf(c.kind));
  EXPECT_EQ(expected, Bytes(block.signature, block.signature + expected.size()));
}

TEST(BlockLocator, FindsBinaryTrailersAtTheirSixPositions) {
  for (const Expectation& c : BinaryCases()) ExpectLocated(c, true);
}

// CR, LF, tabs, spaces and zeros all lie at or below 0x20 and are skipped; a letter ends the
// search, and a broken block is not looked past.
TEST(BlockLocator, FindsTextBlocksBehindAtMost119ControlBytes) {
  using K = SignatureKind;
  const std::vector<Expectation> cases = {
      {"TextV1 with CR LF", Join({Text("line\r\n"), TextBlock(K::TextV1), Text("\r\n")}), true, K::TextV1, 6},
      {"TextV2 at the very end", Join({Text("body"), TextBlock(K::TextV2)}), true, K::TextV2, 4},
      {"lower-case hex", Join({Text("abc"), TextBlock(K::TextV1, false)}), true, K::TextV1, 3},
      {"119 line feeds", Join({TextBlock(K::TextV1), Filler(119, '\n')}), true, K::TextV1, 0},
      {"120 line feeds", Join({TextBlock(K::TextV1), Filler(120, '\n')}), false, K::TextV1, 0},
      {"zeros, tabs and spaces", Join({TextBlock(K::TextV2), Text(" \t"), Filler(5, 0)}), true, K::TextV2, 0},
      {"a trailing letter", Join({TextBlock(K::TextV1), Text("\r\nx")}), false, K::TextV1, 0},
      {"closing TextV2 marker, opening TextV1 marker", Join({Text("ab"), TextBlock(K::TextV2, true, kMarkerTextV1)}),
       false, K::TextV2, 0},
      // A sound block lies behind a broken one with only a line end between
      // them, and inside it at the broken block's other-version position: a
      // search that tried again, further back or with the other version, would find it.
      {"no retry further back", Join({TextBlock(K::TextV1), Text("\r\n"), TextBlock(K::TextV2, true, "XXXXXXXX")}),
       false, K::TextV1, 0},
      {"no retry with the other version",
       Join({Filler(60), Text(kMarkerTextV1), Text(Hex(SignatureBytes(kSignatureSizeV1), true)), Text(kMarkerTextV2)}),
       false,
       K::TextV1, 0},
      {"95 bytes", WithoutFirstByte(TextBlock(K::TextV1)), false, K::TextV1, 0},
  };
  for (const Expectation& c : cases) ExpectLocated(c, false);
}

// FindSignedAreaEnd gives 40 here; EXPECT_NE accepts NotFound or Unusable, only a block whose
// signature would start before offset 0 fails.
TEST(BlockLocator, MarkerTooCloseToTheStartIsUnusable) {
  // The header names a certificate table at 40; the BinaryV2 marker in front
  // of it, at 32, would put its signature before offset 0.
  Bytes image = PeImage(Bytes{}, 0x14C, 40);
  std::memcpy(image.data() + 32, kMarkerBinaryV2, kMarkerSize);
  MemorySource memoryBytes(image);
  SourceFile memory(memoryBytes);
  SignatureBlock block;
  EXPECT_NE(TrailerSearch::Found, FindBinaryTrailer(memory, &block));
}

// The signature sits at 0x78 to 0x7C, leaving 0x84 - 0x7C = 8 bytes for the 20-byte COFF header;
// Read succeeds with a count of 8, so the short-read status is recorded and the file size
// returned.
TEST(BlockLocator, ShortCoffHeaderRecordsAShortRead) {
  Bytes file = Filler(0x84, 0);
  PeHeaderFields fields;
  fields.peHeader = 0x78;
  fields.machine = 0;
  WritePeHeaders(&file, fields);
  MemorySource memoryBytes(file);
  SourceFile memory(memoryBytes);
  EXPECT_EQ(file.size(), FindSignedAreaEnd(memory));
  EXPECT_EQ(kShortReadStatus, memory.lastStatus());
}

TEST(DecodeSignatureHex, ConvertsPairsAsStrtoulDoes) {
  static const struct {
    const char* pair;
    uint8_t value;
  } kCases[] = {
      {"00", 0x00}, {"ff", 0xFF}, {"FF", 0xFF}, {"a5", 0xA5}, {"7C", 0x7C},
      {" 5", 0x05},  // leading blank skipped
      {"-1", 0xFF},  // a sign is accepted: -1 keeps its low 8 bits
      {"+9", 0x09}, {"zz", 0x00}, {"g1", 0x00}, {"5g", 0x05}, {"0x", 0x00},
  };
  // out starts at 0xAA so a byte the decoder left unwritten would show; "5g" stops at g giving 5,
  // "0x" has no hex digit after the x and gives 0.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pair);
    uint8_t out = 0xAA;
    DecodeSignatureHex(c.pair, 1, &out);
    EXPECT_EQ(c.value, out);
  }
}

}  // namespace
