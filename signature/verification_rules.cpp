/*
 * Pairs the kind test with BeginsWithMz to refuse text-v1 over PE images.
 */
#include "signature/verification_rules.h"

bool IsTextV1OverPeImage(SignatureKind kind, const uint8_t* head, uint64_t signedLength) {
  return kind == SignatureKind::TextV1 && BeginsWithMz(head, signedLength);
}
