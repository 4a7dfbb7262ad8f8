#include "signature/digest/digest_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "signature/digest/digest_routines.h"
#include "tests/support/digest_runtime_stand_in.h"
#include "tests/support/hex.h"
#include "tests/support/pe_image.h"

namespace {

using OneShot = bool (*)(const uint8_t*, size_t, uint8_t*);

const struct {
  DigestFamily family;
  OneShot oneShot;
  const char* name;
} kFamilies[] = {
    {DigestFamily::PlainMd5, PlainMd5, "PlainMd5"},
    {DigestFamily::PrintableTextMd5, PrintableTextMd5, "PrintableTextMd5"},
    {DigestFamily::PeImageSha256, PeImageSha256, "PeImageSha256"},
};

// Bytes of every value, with "MZ" and a PE header offset of `header`, so
// that the checksum field sits at header + 88 when the length allows it.
std::vector<uint8_t> Image(size_t length, uint32_t header) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  if (length >= kDosHeaderSize) WriteDosHeader(&bytes, header);
  return bytes;
}

std::string Streamed(DigestFamily family, const std::vector<uint8_t>& bytes, const std::vector<size_t>& cuts) {
  DigestStream stream(family, bytes.size());
  size_t done = 0;
  for (size_t cut : cuts) {
    const size_t end = std::min(cut, bytes.size());
    if (end > done) stream.Update(bytes.data() + done, end - done);
    done = std::max(done, end);
  }
  stream.Update(bytes.data() + done, bytes.size() - done);
  uint8_t digest[32] = {};
  EXPECT_TRUE(stream.Finish(digest));
  return ToHex(digest, DigestSizeOf(family));
}

// Cuts through the head that decides the checksum rule, through the
// checksum field itself (header 0x80: bytes 216-219), around the 248-byte
// threshold and across the printable filter's 4096-byte pieces.
TEST(DigestStream, MatchesTheOneShotRoutinesWhereverTheInputIsCut) {
  static constexpr struct {
    size_t length;
    uint32_t header;  // 0x80: the field at 216; larger than length - 248: no field
  } kInputs[] = {
      {0, 0x80},      {1, 0x80},      {63, 0x80},    {64, 0x80},   {247, 0x80},  {248, 0x80},
      {248, 0},       {344, 0x80},    {345, 0x60},   {344, 0x61},  {9000, 0x80}, {9000, 8752},
      {9000, 8753},   {10000, 0x1000},
  };
  const std::vector<std::vector<size_t>> kCuts = {
      {},                          // one piece
      {1, 2, 3, 60, 61, 62, 63, 64, 65},
      {215, 216, 217, 218, 219, 220},
      {214, 218},
      {217, 221},
      {63, 217, 4096, 4097, 8191, 8840, 8842},
      {0x60 + 89, 0x60 + 91, 0x1000 + 90},
  };
  for (const auto& family : kFamilies) {
    for (const auto& input : kInputs) {
      const std::vector<uint8_t> bytes = Image(input.length, input.header);
      uint8_t expected[32] = {};
      ASSERT_TRUE(family.oneShot(bytes.data(), bytes.size(), expected));
      for (size_t c = 0; c < kCuts.size(); ++c) {
        SCOPED_TRACE(testing::Message() << family.name << ", " << input.length << " bytes, header " << input.header
                                        << ", cuts #" << c);
        EXPECT_EQ(ToHex(expected, DigestSizeOf(family.family)), Streamed(family.family, bytes, kCuts[c]));
      }
      // Byte by byte as well.
      std::vector<size_t> every;
      for (size_t i = 1; i < std::min<size_t>(bytes.size(), 400); ++i) every.push_back(i);
      SCOPED_TRACE(testing::Message() << family.name << ", " << input.length << " bytes, byte by byte");
      EXPECT_EQ(ToHex(expected, DigestSizeOf(family.family)), Streamed(family.family, bytes, every));
    }
  }
}

// The checksum exemption is real: the streamed PE digest ignores the field
// and nothing else.
TEST(DigestStream, PeImageDigestIgnoresOnlyTheChecksumField) {
  const std::vector<uint8_t> bytes = Image(1000, 0x80);
  const std::string base = Streamed(DigestFamily::PeImageSha256, bytes, {217});
  for (size_t offset : {215u, 216u, 219u, 220u}) {
    std::vector<uint8_t> changed = bytes;
    changed[offset] ^= 0x55;
    SCOPED_TRACE(offset);
    const bool inField = offset >= 216 && offset < 220;
    EXPECT_EQ(inField, Streamed(DigestFamily::PeImageSha256, changed, {218}) == base);
  }
}

TEST(DigestStream, RefusesOtherThanTheAnnouncedLength) {
  const std::vector<uint8_t> bytes = Image(300, 0x80);
  for (const auto& family : kFamilies) {
    for (size_t fed : {size_t{0}, size_t{299}, size_t{300}}) {
      SCOPED_TRACE(testing::Message() << family.name << ", " << fed << " of 299 bytes fed");
      DigestStream stream(family.family, 299);
      stream.Update(bytes.data(), fed);
      uint8_t digest[32];
      std::memset(digest, 0xAA, sizeof digest);
      EXPECT_EQ(fed == 299, stream.Finish(digest));
      if (fed != 299) {
        EXPECT_EQ(std::string(DigestSizeOf(family.family) * 2, '0'), ToHex(digest, DigestSizeOf(family.family)));
      }
      uint8_t again[32];
      EXPECT_FALSE(stream.Finish(again));
    }
  }
}

}  // namespace
