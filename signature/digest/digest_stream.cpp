#include "signature/digest/digest_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether a PE image's CheckSum field is read as zeros depends on the first
// kPeRuleHeadSize bytes and the length only; the field starts at 88 or later,
// so those bytes are always seen before it.
constexpr size_t kPrintableChunk = 4096;

}  // namespace

size_t CopyPrintable(const uint8_t* in, size_t length, uint8_t* out) {
  size_t kept = 0;
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = in[i];
    out[kept] = byte;
    kept += (byte >= 0x20 && byte <= 0x7F);
  }
  return kept;
}

size_t DigestSizeOf(DigestFamily family) {
  return family == DigestFamily::PeImageSha256 ? kSha256DigestSize : kMd5DigestSize;
}

DigestStream::DigestStream(DigestFamily family, uint64_t length) : family_(family), length_(length) {
  if (family_ == DigestFamily::PeImageSha256)
    Sha256Init(&sha256_);
  else
    Md5Init(&md5_);
  checksumLocated_ = family_ != DigestFamily::PeImageSha256 || length_ < kPeMinLength;
}

DigestStream::~DigestStream() {
  // Final releases the hash-engine stage an unfinished digest still holds.
  if (!finished_) {
    uint8_t ignored[kSha256DigestSize];
    Finish(ignored);
  }
}

void DigestStream::LocateChecksum() {
  hasChecksum_ = PeChecksumOffsetOf(head_, length_, &checksumOffset_);
  checksumLocated_ = true;
}

void DigestStream::Hash(const uint8_t* bytes, size_t count) {
  switch (family_) {
    case DigestFamily::PlainMd5:
      Md5Update(&md5_, bytes, count);
      break;
    case DigestFamily::PrintableTextMd5:
      HashPrintable(bytes, count);
      break;
    case DigestFamily::PeImageSha256:
      Sha256Update(&sha256_, bytes, count);
      break;
  }
  fed_ += count;
}

void DigestStream::HashPrintable(const uint8_t* bytes, size_t count) {
  uint8_t chunk[kPrintableChunk];
  while (count > 0) {
    const size_t take = std::min(count, kPrintableChunk);
    Md5Update(&md5_, chunk, CopyPrintable(bytes, take, chunk));
    bytes += take;
    count -= take;
  }
}

void DigestStream::Update(const uint8_t* bytes, size_t count) {
  static const uint8_t kZeros[kPeChecksumSize] = {};
  while (count > 0) {
    size_t take = count;
    const uint8_t* from = bytes;
    if (!checksumLocated_) {
      take = std::min<uint64_t>(count, kHeadSize - fed_);
      std::memcpy(head_ + fed_, bytes, take);
    } else if (hasChecksum_ && fed_ < checksumOffset_ + kPeChecksumSize && fed_ + count > checksumOffset_) {
      if (fed_ < checksumOffset_) {
        take = static_cast<size_t>(checksumOffset_ - fed_);
      } else {
        take = std::min<uint64_t>(count, checksumOffset_ + kPeChecksumSize - fed_);
        from = kZeros;
      }
    }
    Hash(from, take);
    bytes += take;
    count -= take;
    if (!checksumLocated_ && fed_ == kHeadSize) LocateChecksum();
  }
}

bool DigestStream::Finish(uint8_t* digest) {
  if (finished_) {
    std::memset(digest, 0, DigestSizeOf(family_));
    return false;
  }
  if (family_ == DigestFamily::PeImageSha256)
    Sha256Final(&sha256_, digest);
  else
    Md5Final(&md5_, digest);
  const bool complete = fed_ == length_;
  finished_ = true;
  if (!complete) std::memset(digest, 0, DigestSizeOf(family_));
  return complete;
}
