// The digest rules over arbitrary bytes, against Crypto++'s SHA-256 and MD5:
// PeImageSha256 is the SHA-256 of the bytes with the CheckSum field read as
// zeros exactly when the bytes pass for a PE image, so changing that field
// never changes the digest; the SHA-256 of the same bytes fed in two pieces is
// the same; PlainMd5 is MD5 and PrintableTextMd5 the MD5 of the bytes
// 0x20..0x7F.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check_posix.h"
#include "signature/digest/digest_routines.h"

namespace {

using Bytes = std::vector<uint8_t>;

template <typename Hash>
Bytes Reference(const Bytes& bytes) {
  Hash hash;
  Bytes digest(Hash::DIGESTSIZE);
  hash.CalculateDigest(digest.data(), bytes.data(), bytes.size());
  return digest;
}

// Where the CheckSum field is when the bytes pass for a PE image.
bool ModelChecksumOffset(const Bytes& bytes, size_t* offset) {
  if (bytes.size() < 248 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
  const uint32_t header = bytes[0x3C] | bytes[0x3D] << 8 | bytes[0x3E] << 16 | uint32_t{bytes[0x3F]} << 24;
  if (header > bytes.size() - 248) return false;
  *offset = size_t{header} + 88;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes bytes(data, data + size);

  uint8_t digest[32];
  FUZZ_CHECK(PeImageSha256(bytes.data(), bytes.size(), digest));
  size_t checksum = 0;
  const bool pe = ModelChecksumOffset(bytes, &checksum);
  size_t reported = 0;
  FUZZ_CHECK(PeChecksumOffset(bytes.data(), bytes.size(), &reported) == pe);
  Bytes zeroed = bytes;
  if (pe) {
    FUZZ_CHECK(reported == checksum);
    std::memset(&zeroed[checksum], 0, 4);
  }
  FUZZ_CHECK(Bytes(digest, digest + 32) == Reference<CryptoPP::SHA256>(zeroed));

  if (pe) {
    Bytes otherChecksum = bytes;
    for (int i = 0; i < 4; ++i) otherChecksum[checksum + i] ^= static_cast<uint8_t>(0xA5 + i);
    uint8_t again[32];
    FUZZ_CHECK(PeImageSha256(otherChecksum.data(), otherChecksum.size(), again));
    FUZZ_CHECK(std::memcmp(again, digest, 32) == 0);
  }

  // Two pieces, split where the input's first byte says.
  const size_t split = size ? data[0] * size / 256 : 0;
  Sha256Context context;
  Sha256Init(&context);
  Sha256Update(&context, bytes.data(), split);
  Sha256Update(&context, bytes.data() + split, size - split);
  uint8_t pieces[32];
  Sha256Final(&context, pieces);
  FUZZ_CHECK(Bytes(pieces, pieces + 32) == Reference<CryptoPP::SHA256>(bytes));

  uint8_t md5[16];
  FUZZ_CHECK(PlainMd5(bytes.data(), bytes.size(), md5));
  FUZZ_CHECK(Bytes(md5, md5 + 16) == Reference<CryptoPP::Weak::MD5>(bytes));
  Bytes printable;
  for (uint8_t byte : bytes)
    if (byte >= 0x20 && byte <= 0x7F) printable.push_back(byte);
  FUZZ_CHECK(PrintableTextMd5(bytes.data(), bytes.size(), md5));
  FUZZ_CHECK(Bytes(md5, md5 + 16) == Reference<CryptoPP::Weak::MD5>(printable));
  return 0;
}
