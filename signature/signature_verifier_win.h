// Decides whether a file carries a valid embedded signature made with one of
// the built-in public keys, reading it through the Windows file object.
#pragma once

#include "signature/signature_verifier.h"

struct FileIdentity;
struct GenericFileSystemCalls;

// True when some key slot of the block kind's trial order accepts the signature
// over the file's signed bytes; false in every other case. Logs nothing.
bool VerifyFileSignature(const wchar_t* path);

// The same answer for a file that is held open elsewhere: false as well when
// an open of `path` reaches any file other than the one `expected` names.
bool VerifyFileSignatureOf(const wchar_t* path, const FileIdentity& expected);

// Replaces the system calls of the file object that reads the signed bytes
// (null restores them); tests use it to force the buffered path.
void SetVerifierFileCallsForTesting(const GenericFileSystemCalls* calls);
