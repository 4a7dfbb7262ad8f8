// One sign command: one form, or a binary-v2 block followed by a binary-v1
// block, optionally with the PE header's certificate table reserved first, so
// that an Authenticode signer can add its table behind our blocks without
// touching a signed byte. Pure over bytes and sources; the command line does
// the I/O.
#pragma once

#include <string>
#include <vector>

#include "tools/kpxsign/sign_bytes.h"
#include "tools/signing/digest_signer.h"

// Why a lone binary-v1 block over a PE image is refused without --allow-md5,
// and the warning the pair gives instead.
constexpr char kBinaryV1OverPeImageReason[] =
    "binary-v1 over a PE image makes a signature whose only digest is MD5, which chosen-prefix collisions "
    "have forged for code";
constexpr char kBinaryPairMd5Warning[] =
    "warning: binary-v2+binary-v1: a verifier that reads only the binary-v1 block relies on its MD5 digest";

// "binary-v1", "binary-v2", "text-v1", "text-v2", or "binary-v2+binary-v1".
bool ParseSignatureForms(const std::string& name, std::vector<SignatureKind>* kinds);

struct SignPlan {
  std::vector<SignatureKind> kinds;  // in the order the blocks are appended
  std::vector<DsaPrivateKey> keys;   // one per kind
  // When not empty: one per kind, signing instead of `keys` (token keys among
  // them); they outlive the plan's use.
  std::vector<const DigestSigner*> signers;
  uint32_t reservedTableSize = 0;    // 0: no reservation
  // A lone binary-v1 block over a PE image carries an MD5 digest only, which
  // chosen-prefix collisions have forged for code before: made only when asked.
  bool allowMd5 = false;
};

enum class PlanFailure {
  None,
  Key,               // a key does not fit its form or cannot sign
  Refused,           // the bytes cannot carry the blocks cleanly (text-v1 on non-text among them)
  NotPe,             // a reservation asked for a file that is no PE image the program reads
  CertificateTable,  // the header already names a table, or the table is in the file
};

// Signs `original` as the plan says and writes the signed file to *out.
// With a reservation, the header's certificate-table entry is set to
// (end of the blocks rounded up to 8, reservedTableSize) before the first
// digest, and the blocks are followed by 0 to 7 zero bytes up to that offset.
// A binary-v1 block digests the PE checksum, which the Authenticode signer
// rewrites: with a reservation the checksum is set to 0 before signing, and
// must be set to 0 again after the Authenticode signature (ClearPeChecksum).
// text-v1 is refused for bytes outside 0x20-0x7E other than tab, CR and LF;
// binary-v1 alone over a PE image (a file that begins with "MZ") is refused
// unless plan.allowMd5.
// On failure *out is untouched and *error names the reason.
PlanFailure SignWithPlan(const Bytes& original, const SignPlan& plan, Bytes* out, std::string* error);

// The same over a file read a piece at a time: *file starts as the original
// (no patches, no tail); on success it is the signed file (the header patches
// and the blocks as its tail), ready to be copied out. On failure it is void.
PlanFailure SignSourceWithPlan(const SignPlan& plan, PatchedSource* file, std::string* error);
