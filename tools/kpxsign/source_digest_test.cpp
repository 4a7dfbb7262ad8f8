/*
 * Tests the piece-by-piece readers against whole-buffer results. DigestSource must equal the
 * verifier's routine for each kind, at lengths on both sides of a piece boundary. A failed read
 * must give false and an all-zero digest. A ForEachPiece walk nested in another must not disturb
 * the outer walk's piece. A PatchedSource must read, and show in place, the same bytes as a vector
 * with its patches and tail applied.
 */
#include "tools/kpxsign/source_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "signature/digest/digest_routines.h"
#include "signature/verification_rules.h"
#include "tests/support/signing_fixtures.h"

namespace {

// A source whose reads fail from `failFrom` on, as a file does on a read error.
class FailingSource : public ByteSource {
 public:
  // Keeps a reference to bytes, so the vector must outlive the source.
  FailingSource(const Bytes& bytes, uint64_t failFrom) : bytes_(bytes), failFrom_(failFrom) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    // Fails any read that reaches past failFrom, while a read ending exactly at failFrom succeeds;
    // with failFrom equal to the size, no read ever fails.
    if (offset + count > failFrom_) {
      failed_ = true;
      return false;
    }
    return MemorySource(bytes_).ReadAt(offset, buffer, count);
  }
  bool failed() const override { return failed_; }

 private:
  const Bytes& bytes_;
  uint64_t failFrom_;
  // Mutable because ReadAt is const but records the failure for failed().
  mutable bool failed_ = false;
};

// More than two pieces, with a non-zero checksum and every byte value.
Bytes LargeImage() {
  TestPeImage image;
  // Two chunks plus 12345 bytes, so a full walk takes three pieces, the last one partial.
  image.size = 2 * kSourceChunk + 12345;
  Bytes bytes = MakeTestPeImage(image);
  // Adding i >> 11 shifts the i * 31 pattern every 2048 bytes, so pieces do not repeat each other
  // byte for byte; the checksum is written afterwards, over the pattern.
  for (size_t i = 0x200; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  PutTestUint(bytes, kTestPeHeader + 88, 0x12345678, 4);
  return bytes;
}

TEST(DigestSource, EqualsTheVerifiersRoutineForEachKind) {
  static constexpr SignatureKind kKinds[] = {SignatureKind::TextV1, SignatureKind::BinaryV1, SignatureKind::TextV2,
                                             SignatureKind::BinaryV2};
  const Bytes bytes = LargeImage();
  // The lengths include nothing at all, exactly one chunk, one byte past a chunk, and the whole
  // image.
  const uint64_t kLengths[] = {0, 100, 247, 248, kSourceChunk, kSourceChunk + 1, bytes.size()};
  for (SignatureKind kind : kKinds) {
    const VerificationRule& rule = RuleFor(kind);
    for (uint64_t length : kLengths) {
      SCOPED_TRACE(testing::Message() << rule.name << " over " << length << " bytes");
      uint8_t expected[32] = {};
      uint8_t streamed[32] = {};
      ASSERT_TRUE(DigestSignedBytes(rule.family, bytes.data(), static_cast<size_t>(length), expected));
      ASSERT_TRUE(DigestSource(kind, MemorySource(bytes), length, streamed));
      // Only the rule's digest length is compared out of the 32-byte buffers.
      EXPECT_EQ(0, memcmp(expected, streamed, rule.digestLength));
    }
  }
}

TEST(DigestSource, AReadErrorGivesNoDigest) {
  const Bytes bytes = LargeImage();
  // The failure comes at the first read, then inside the second piece, then at the last byte.
  for (uint64_t failFrom : {uint64_t{0}, uint64_t{kSourceChunk + 7}, uint64_t{bytes.size() - 1}}) {
    SCOPED_TRACE(failFrom);
    FailingSource source(bytes, failFrom);
    uint8_t digest[32];
    // The 0xAA fill shows that DigestSource cleared the buffer rather than leaving it untouched.
    memset(digest, 0xAA, sizeof digest);
    EXPECT_FALSE(DigestSource(SignatureKind::BinaryV2, source, bytes.size(), digest));
    EXPECT_EQ(std::string(32, '\0'), std::string(reinterpret_cast<char*>(digest), 32));
    EXPECT_TRUE(source.failed());
  }
}

// Pieces read (not shown in place) come from the thread's scratch piece: a
// walk inside another keeps the outer walk's piece intact, and a walk after
// them reads its own bytes.
TEST(ForEachPiece, AWalkInsideAWalkKeepsItsOwnPiece) {
  Bytes outerBytes(2 * kSourceChunk + 3, 0x11), innerBytes(kSourceChunk + 1, 0x22);
  outerBytes.back() = 0x33;
  // failFrom equals each size, so these sources never fail.
  const FailingSource outer(outerBytes, outerBytes.size()), inner(innerBytes, innerBytes.size());
  Bytes seen;
  ASSERT_TRUE(ForEachPiece(outer, outerBytes.size(), [&](const uint8_t* piece, size_t count, uint64_t) {
    // The inner walk runs once for every outer piece, and each of its pieces must hold only 0x22.
    EXPECT_TRUE(ForEachPiece(inner, innerBytes.size(), [&](const uint8_t* innerPiece, size_t innerCount, uint64_t) {
      return std::all_of(innerPiece, innerPiece + innerCount, [](uint8_t b) { return b == 0x22; });
    }));
    seen.insert(seen.end(), piece, piece + count);
    return true;
  }));
  // The outer pieces are collected after the inner walk has run, so equality shows the inner walk
  // left them intact.
  EXPECT_EQ(outerBytes, seen);
  Bytes again;
  ASSERT_TRUE(ForEachPiece(inner, innerBytes.size(), [&](const uint8_t* piece, size_t count, uint64_t) {
    again.insert(again.end(), piece, piece + count);
    return true;
  }));
  EXPECT_EQ(innerBytes, again);
}

// A patched source reads as the bytes it stands for, whichever window is read.
TEST(PatchedSource, ReadsAsTheBytesItStandsFor) {
  // 300 bytes, each equal to its own index.
  Bytes base(300);
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<uint8_t>(i);
  const MemorySource source(base);
  PatchedSource patched(source);
  patched.Patch(10, {0xA0, 0xA1, 0xA2, 0xA3});
  // Covers the last four base bytes, 296 to 299, right up to where the tail starts.
  patched.Patch(296, {0xB0, 0xB1, 0xB2, 0xB3});
  patched.Append({0xC0, 0xC1, 0xC2});
  // The two appends join into one tail, making 300 + 4 = 304 bytes in all.
  patched.Append({0xD0});
  Bytes expected = base;
  for (int i = 0; i < 4; ++i) expected[10 + i] = static_cast<uint8_t>(0xA0 + i);
  for (int i = 0; i < 4; ++i) expected[296 + i] = static_cast<uint8_t>(0xB0 + i);
  expected.insert(expected.end(), {0xC0, 0xC1, 0xC2, 0xD0});
  ASSERT_EQ(expected.size(), patched.Size());
  // Every offset up to and including the end, with windows of 0, 1, 3 and 5 bytes and the whole
  // rest; a window longer than what remains is skipped.
  for (size_t offset = 0; offset <= expected.size(); ++offset) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{5}, expected.size() - offset}) {
      if (count > expected.size() - offset) continue;
      SCOPED_TRACE(testing::Message() << count << " bytes at " << offset);
      Bytes window(count);
      ASSERT_TRUE(patched.ReadAt(offset, window.data(), count));
      EXPECT_TRUE(std::equal(window.begin(), window.end(), expected.begin() + offset));
      // Bytes shown in place are the patched ones too.
      if (const uint8_t* view = patched.View(offset, count)) {
        EXPECT_TRUE(std::equal(view, view + count, expected.begin() + offset));
      }
    }
  }
  EXPECT_EQ(base.data() + 20, patched.View(20, 270)) << "unpatched bytes are shown where they lie";
  EXPECT_EQ(patched.tail().data() + 1, patched.View(301, 3));
  // The window from 290 to 310 crosses into the tail at 300, so no single buffer can show it.
  EXPECT_EQ(nullptr, patched.View(290, 20)) << "a window across the tail's start is read";
  uint8_t beyond[2];
  // Reading two bytes at 303 runs past the 304-byte end, so the read fails.
  EXPECT_FALSE(patched.ReadAt(expected.size() - 1, beyond, 2));
}

}  // namespace
