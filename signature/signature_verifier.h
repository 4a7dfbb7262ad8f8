// Decides whether signed bytes carry a valid embedded signature made with one
// of the built-in public keys. The file-level checks are Windows-only
// (signature_verifier_win.h).
#pragma once

#include <cstdint>

#include "signature/signature_block.h"

// The exit status of a run whose library was refused.
constexpr uint32_t EXIT_SIGNATURE_REJECTED = 40961;  // 0xA001

// The check once the signed bytes are at hand: their first bytes and the
// digest the block's kind prescribes, read under the guard, judged by
// JudgeSignature (signature/verdict.h).
bool VerifySignedBytes(const SignatureBlock& block, const uint8_t* bytes, uint32_t length);
