/*
 * Drives JudgeSignature through a table of cases, one for each refusal plus its boundaries, using
 * a slot check that accepts only g_acceptingSlot. Each case sets the block's kind and signed
 * length, and the reading's head, computed flag and digest. It then compares the refusal,
 * verified() and the list of slots the verdict asked.
 */
#include "signature/verdict.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using K = SignatureKind;
using R = Refusal;

// This is a global because SlotCheck is a plain function pointer and cannot capture the case's
// accepting slot, so each iteration sets it before judging.
KeySlot g_acceptingSlot = 0;
bool AcceptsOneSlot(const uint8_t*, size_t, const uint8_t*, size_t, KeySlot slot) { return slot == g_acceptingSlot; }

// Every refusal, in the order the rules decide, with the slot answers each
// still reports; a stand-in key table accepts one slot.
TEST(JudgeSignature, EachRefusalAndTheSlotAnswers) {
  static const struct {
    const char* name;
    K kind;
    uint64_t signedLength;
    const char* head;
    bool computed;
    bool zero;
    KeySlot accepting;
    R refusal;
    // The slots the verdict reports asking, in order; this is empty whenever the digest is not
    // computed or is all zero, even for the 4 GiB case.
    std::vector<KeySlot> asked;
  } kCases[] = {
      {"accepted by the first slot", K::BinaryV2, 4096, "MZ", true, false, 5, R::kNone, {5}},
      {"accepted by the last slot", K::BinaryV1, 4096, "MZ", true, false, 3, R::kNone, {2, 1, 3}},
      {"no slot of the kind", K::TextV2, 4096, "ab", true, false, 2, R::kNoKeyAccepts, {5, 6, 7}},
      {"digest not computed", K::BinaryV2, 4096, "MZ", false, false, 5, R::kNoDigest, {}},
      {"digest all zero", K::TextV1, 4096, "ab", true, true, 2, R::kZeroDigest, {}},
      {"text-v1 over a PE image", K::TextV1, 4096, "MZ", true, false, 2, R::kTextV1OverPeImage, {2}},
      {"text-v1 over exactly MZ", K::TextV1, 2, "MZ", true, false, 2, R::kTextV1OverPeImage, {2}},
      {"text-v1 over one byte M", K::TextV1, 1, "MZ", true, false, 2, R::kNone, {2}},
      {"text-v2 over a PE image", K::TextV2, 4096, "MZ", true, false, 5, R::kNone, {5}},
      {"signed area of 2 GiB - 1", K::BinaryV2, (2ull << 30) - 1, "MZ", true, false, 5, R::kNone, {5}},
      {"signed area of 2 GiB", K::BinaryV2, 2ull << 30, "MZ", true, false, 5, R::kSignedAreaTooLarge, {5}},
      {"signed area of 4 GiB", K::BinaryV1, 4ull << 30, "MZ", false, false, 2, R::kSignedAreaTooLarge, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SignatureBlock block;
    block.kind = c.kind;
    block.SignedLength = c.signedLength;
    SignedAreaReading reading;
    std::memcpy(reading.head, c.head, 2);
    reading.digestComputed = c.computed;
    // Setting the first and last bytes makes the digest nonzero; when a case sets zero, the digest
    // stays all zero and reaches kZeroDigest.
    if (c.computed && !c.zero) reading.digest[31] = 1, reading.digest[0] = 1;
    g_acceptingSlot = c.accepting;
    const Verdict verdict = JudgeSignature(block, reading, AcceptsOneSlot);
    EXPECT_EQ(c.refusal, verdict.refusal);
    EXPECT_EQ(c.refusal == R::kNone, verdict.verified());
    std::vector<KeySlot> asked;
    for (const SlotAnswer& answer : verdict.answers) asked.push_back(answer.slot);
    EXPECT_EQ(c.asked, asked);
    if (!verdict.answers.empty()) {
      // The last answer is accepted exactly when its slot is the accepting one: for example,
      // BinaryV1 asks 2, 1, 3, and only 3 accepts.
      EXPECT_EQ(verdict.answers.back().slot == c.accepting, verdict.answers.back().accepted);
    }
  }
}

}  // namespace
