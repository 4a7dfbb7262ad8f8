// The digests of signed bytes computed over pieces handed in one after the
// other, so a file of any size is digested without holding it: the same
// values as PlainMd5, PrintableTextMd5 and PeImageSha256 over the whole.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signature/digest/md5.h"
#include "signature/digest/sha256.h"
#include "signature/pe_layout.h"

enum class DigestFamily { PlainMd5, PrintableTextMd5, PeImageSha256 };

size_t DigestSizeOf(DigestFamily family);

// Copies the bytes 0x20..0x7F of `in` to `out` (room for `length`); returns how many.
size_t CopyPrintable(const uint8_t* in, size_t length, uint8_t* out);

class DigestStream {
 public:
  // `length`: how many bytes will be fed in all. PeImageSha256 needs it up
  // front, since whether the CheckSum field is read as zeros depends on it.
  DigestStream(DigestFamily family, uint64_t length);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;

  void Update(const uint8_t* bytes, size_t count);

  // Writes DigestSizeOf(family) bytes. False, with an all-zero digest, when
  // other than `length` bytes were fed. Once only.
  bool Finish(uint8_t* digest);

 private:
  void Hash(const uint8_t* bytes, size_t count);
  void HashPrintable(const uint8_t* bytes, size_t count);
  void LocateChecksum();

  static constexpr size_t kHeadSize = kPeRuleHeadSize;  // holds the MZ mark and the PE header offset

  DigestFamily family_;
  uint64_t length_;
  uint64_t fed_ = 0;
  bool finished_ = false;
  bool checksumLocated_ = false;
  bool hasChecksum_ = false;
  uint64_t checksumOffset_ = 0;
  uint8_t head_[kPeRuleHeadSize] = {};
  Md5Context md5_;
  Sha256Context sha256_;
};
