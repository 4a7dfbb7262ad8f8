// Appends a signature block to a file's bytes: the signing side of the
// blocks the program verifies. Pure over bytes and sources; the command line
// does the I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/signature_block.h"
#include "tools/kpxsign/patched_source.h"
#include "tools/signing/digest_signer.h"
#include "tools/signing/dsa_private_key.h"

// Parses "binary-v1", "binary-v2", "text-v1" or "text-v2".
bool ParseSignatureForm(const std::string& name, SignatureKind* kind);
const char* SignatureFormName(SignatureKind kind);

// Why signing stopped; the command line turns it into an exit status.
enum class SignFailure {
  None,
  Key,               // the key does not fit the form or cannot sign
  Refused,           // the bytes cannot carry the block cleanly
  CertificateTable,  // a PE image whose certificate table is already in the file
};

// Signs all of `original` and writes the signed file to *out: the original
// bytes followed by the block (and CR LF after a text block). Refuses, with a
// message in *error:
//  - a key whose size does not fit the form (160-bit q for the version 1
//    forms, 256-bit q for the version 2 forms);
//  - a file that already carries a block, except a BinaryV1 block after a
//    BinaryV2 block that ends the file (the pair the verifier looks for);
//  - a PE image whose certificate table is already in the file: our block
//    must go on first (a header that names where the table will go is fine).
// The digest routines need the OS support library's digest runtime.
// *failure (when given) says which of these stopped it.
bool SignBytes(const Bytes& original, SignatureKind kind, const DsaPrivateKey& key, Bytes* out,
               std::string* error, SignFailure* failure = nullptr);

// The same over the bytes of *file as they stand (its base, patches and tail
// so far), reading them a piece at a time: on success the block (and its
// line end) is appended to the file's tail; on failure *file is unchanged.
bool SignSource(PatchedSource* file, SignatureKind kind, const DsaPrivateKey& key, std::string* error,
                SignFailure* failure = nullptr);

// The same with whatever signs the digest (a key file's key or a token's).
bool SignSource(PatchedSource* file, SignatureKind kind, const DigestSigner& signer, std::string* error,
                SignFailure* failure = nullptr);
