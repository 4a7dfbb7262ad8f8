#include "tools/kpxsign/source_digest.h"

DigestFamily DigestFamilyOf(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::TextV1:
      return DigestFamily::PrintableTextMd5;
    case SignatureKind::BinaryV1:
      return DigestFamily::PlainMd5;
    case SignatureKind::TextV2:
    case SignatureKind::BinaryV2:
      break;
  }
  return DigestFamily::PeImageSha256;
}

bool DigestSource(SignatureKind kind, const ByteSource& source, uint64_t length, uint8_t* digest) {
  DigestStream stream(DigestFamilyOf(kind), length);
  // After a failed read the stream has had fewer bytes than announced and
  // finishes with no digest.
  ForEachPiece(source, length, [&](const uint8_t* bytes, size_t count, uint64_t) {
    stream.Update(bytes, count);
    return true;
  });
  return stream.Finish(digest);
}
