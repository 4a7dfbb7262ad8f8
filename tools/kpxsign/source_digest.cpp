#include "tools/kpxsign/source_digest.h"

#include <algorithm>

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
  Bytes chunk(static_cast<size_t>(std::min<uint64_t>(length, kSourceChunk)));
  for (uint64_t done = 0; done < length;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(length - done, chunk.size()));
    if (!source.ReadAt(done, chunk.data(), take)) break;
    stream.Update(chunk.data(), take);
    done += take;
  }
  return stream.Finish(digest);
}
