// The decision over signed bytes in memory; portable, so the signing tool and
// the fuzz targets run exactly the verifier's check.
#include "signature/signature_verifier.h"

#include "cmnos/seh_guard.h"
#include "signature/digest/digest_routines.h"
#include "signature/verdict.h"
#include "signature/verification_rules.h"

namespace {

// The first bytes of the signed area, read under the guard: a mapped view may
// fault like any other read of it. False when the read faulted.
bool ReadHead(const uint8_t* bytes, uint32_t length, uint8_t (&head)[2]) {
  return CallGuarded([&] {
    for (uint32_t i = 0; i < length && i < 2; ++i) head[i] = bytes[i];
  });
}

}  // namespace

bool VerifySignedBytes(const SignatureBlock& block, const uint8_t* bytes, uint32_t length) {
  SignedAreaReading reading;
  reading.digestComputed = ReadHead(bytes, length, reading.head) &&
                           DigestSignedBytes(RuleFor(block.kind).family, bytes, length, reading.digest);
  return JudgeSignature(block, reading).verified();
}
