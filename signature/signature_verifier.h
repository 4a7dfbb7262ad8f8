// Decides whether a file carries a valid embedded signature made with one of
// the built-in public keys.
#pragma once

#include <cstdint>

#include "signature/signature_block.h"

struct FileIdentity;
struct GenericFileSystemCalls;

// The exit status of a run whose library was refused.
constexpr uint32_t EXIT_SIGNATURE_REJECTED = 40961;  // 0xA001

// True when some key slot of the block kind's trial order accepts the signature
// over the file's signed bytes; false in every other case. Logs nothing.
bool VerifyFileSignature(const wchar_t* path);

// The same answer for a file that is held open elsewhere: false as well when
// an open of `path` reaches any file other than the one `expected` names.
bool VerifyFileSignatureOf(const wchar_t* path, const FileIdentity& expected);

// The check once the signed bytes are at hand: their first bytes and the
// digest the block's kind prescribes, read under the guard, judged by
// JudgeSignature (signature/verdict.h).
bool VerifySignedBytes(const SignatureBlock& block, const uint8_t* bytes, uint32_t length);

// Replaces the system calls of the file object that reads the signed bytes
// (null restores them); tests use it to force the buffered path.
void SetVerifierFileCallsForTesting(const GenericFileSystemCalls* calls);
