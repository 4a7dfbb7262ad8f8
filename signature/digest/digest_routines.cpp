#include "signature/digest/digest_routines.h"

#include <cstring>

#include "cmnos/seh_guard.h"
#include "signature/pe_layout.h"

bool DigestSignedBytes(DigestFamily family, const uint8_t* bytes, size_t length, uint8_t* digest) {
  // The stream lives outside the guard: a fault jumps back without unwinding,
  // and Finish must run in every case (it releases the hash-engine stage). A
  // stream that faulted was fed fewer bytes than announced and finishes with
  // no digest.
  DigestStream stream(family, length);
  CallGuarded([&] { stream.Update(bytes, length); });
  return stream.Finish(digest);
}

bool PlainMd5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5DigestSize]) {
  return DigestSignedBytes(DigestFamily::PlainMd5, bytes, length, digest);
}

bool PrintableTextMd5(const uint8_t* bytes, size_t length, uint8_t digest[kMd5DigestSize]) {
  return DigestSignedBytes(DigestFamily::PrintableTextMd5, bytes, length, digest);
}

bool PeImageSha256(const uint8_t* bytes, size_t length, uint8_t digest[kSha256DigestSize]) {
  return DigestSignedBytes(DigestFamily::PeImageSha256, bytes, length, digest);
}

bool PeChecksumOffset(const uint8_t* bytes, size_t length, size_t* offset) {
  if (length < kPeMinLength) return false;
  uint8_t head[kPeRuleHeadSize];
  std::memcpy(head, bytes, sizeof head);
  uint64_t at = 0;
  if (!PeChecksumOffsetOf(head, length, &at)) return false;
  *offset = static_cast<size_t>(at);
  return true;
}
