#include "tools/kpxsign/sign_bytes.h"

#include <cstring>

#include "signature/block_locator.h"
#include "signature/block_writer.h"
#include "signature/verification_rules.h"
#include "tools/kpxsign/source_digest.h"

namespace {

// What the program will find in the signed file: normally the new block; for
// a BinaryV1 block behind a BinaryV2 block that ends the file, the program
// still prefers the BinaryV2 block. Empty *problem when signing may go on.
struct ReadBack {
  SignatureKind kind;
  uint64_t signedLength;
};

ReadBack ExpectedReadBack(const ByteSource& original, SignatureKind kind, std::string* problem,
                          SignFailure* failure) {
  SourceFile file(original);
  // A header may already name the table that will follow our block; only a
  // table that is there already is in the way.
  if (FindSignedAreaEnd(file) < original.Size()) {
    *problem = "the file is a PE image with a certificate table; sign it before the certificate table is added";
    *failure = SignFailure::CertificateTable;
    return {};
  }
  SignatureBlock existing;
  const TrailerSearch search = FindSignatureBlock(file, &existing);
  if (search == TrailerSearch::NotFound) return {kind, original.Size()};
  if (kind == SignatureKind::BinaryV1 && search == TrailerSearch::Found && existing.kind == SignatureKind::BinaryV2 &&
      existing.SignedLength + kBinaryV2BlockSize == original.Size())
    return {SignatureKind::BinaryV2, existing.SignedLength};
  *problem = "the file already carries a signature block";
  *failure = SignFailure::Refused;
  return {};
}

}  // namespace

bool ParseSignatureForm(const std::string& name, SignatureKind* kind) {
  for (const VerificationRule& form : kSignatureKinds) {
    if (name == form.cliName) {
      *kind = form.kind;
      return true;
    }
  }
  return false;
}

const char* SignatureFormName(SignatureKind kind) {
  for (const VerificationRule& form : kSignatureKinds)
    if (form.kind == kind) return form.cliName;
  return "unknown";
}

bool SignSource(PatchedSource* file, SignatureKind kind, const DsaPrivateKey& key, std::string* error,
                SignFailure* failure) {
  return SignSource(file, kind, FileKeySigner(key), error, failure);
}

bool SignSource(PatchedSource* file, SignatureKind kind, const DigestSigner& signer, std::string* error,
                SignFailure* failure) {
  SignFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = SignFailure::Key;
  const VerificationRule& rule = RuleFor(kind);
  const size_t orderBytes = rule.signatureLength / 2;
  if (signer.OrderBytes() != orderBytes) {
    *error = std::string("the key does not fit the form ") + SignatureFormName(kind) + ": it needs a " +
             std::to_string(orderBytes * 8) + "-bit q (" + (orderBytes == 20 ? "1024" : "2048") + "-bit key)";
    return false;
  }
  *failure = SignFailure::Refused;
  const uint64_t size = file->Size();
  if (size > 0xFFFFFFFFull - kTextV2BlockSize) {
    *error = "the file is too large to sign (4 GiB or more)";
    return false;
  }
  std::string problem;
  const ReadBack expected = ExpectedReadBack(*file, kind, &problem, failure);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  uint8_t digest[32] = {};
  if (!DigestSource(kind, *file, size, digest)) {
    *error = "the digest of the file could not be computed";
    return false;
  }
  Bytes signature;
  if (!signer.Sign(digest, rule.digestLength, &signature) || signature.size() != rule.signatureLength) {
    *error = "the key cannot sign";
    *failure = SignFailure::Key;
    return false;
  }
  Bytes block;
  AppendSignatureBlock(kind, signature, &block);
  // Read the result back the way the program will, so a file whose tail
  // would be misread is refused here rather than in the field.
  PatchedSource signedFile(*file);
  signedFile.Append(block);
  SourceFile check(signedFile);
  SignatureBlock located;
  if (FindSignatureBlock(check, &located) != TrailerSearch::Found || located.kind != expected.kind ||
      located.SignedLength != expected.signedLength) {
    *error = "the signed file would not be read back with this block";
    return false;
  }
  file->Append(block);
  *failure = SignFailure::None;
  return true;
}

bool SignBytes(const Bytes& original, SignatureKind kind, const DsaPrivateKey& key, Bytes* out,
               std::string* error, SignFailure* failure) {
  const MemorySource source(original);
  PatchedSource file(source);
  if (!SignSource(&file, kind, key, error, failure)) return false;
  Bytes signedFile;
  signedFile.reserve(original.size() + file.tail().size());
  signedFile.assign(original.begin(), original.end());
  signedFile.insert(signedFile.end(), file.tail().begin(), file.tail().end());
  *out = std::move(signedFile);
  return true;
}
