#include "tools/kpxsign/source_digest.h"

#include "signature/digest/digest_stream.h"
#include "signature/verification_rules.h"

bool DigestSource(SignatureKind kind, const ByteSource& source, uint64_t length, uint8_t* digest) {
  DigestStream stream(RuleFor(kind).family, length);
  // After a failed read the stream has had fewer bytes than announced and
  // finishes with no digest.
  ForEachPiece(source, length, [&](const uint8_t* bytes, size_t count, uint64_t) {
    stream.Update(bytes, count);
    return true;
  });
  return stream.Finish(digest);
}
