/*
 * Carries out a sign plan over a PatchedSource. It checks that keys match forms and that text-v1
 * and a lone binary-v1 suit the file. It may patch the PE header to reserve a certificate table
 * behind the blocks. It then signs each form in order, each block going onto the tail after the
 * previous one, adds zero padding, and reads the result back. SignWithPlan does the same over
 * bytes in memory and hands back the whole signed copy.
 */
#include "tools/kpxsign/sign_plan.h"

#include "signature/block_locator.h"
#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/text_form.h"

namespace {

// None and Refused both become Refused; only Key and CertificateTable keep their own meaning.
PlanFailure FromSignFailure(SignFailure failure) {
  switch (failure) {
    case SignFailure::Key:
      return PlanFailure::Key;
    case SignFailure::CertificateTable:
      return PlanFailure::CertificateTable;
    case SignFailure::None:
    case SignFailure::Refused:
      break;
  }
  return PlanFailure::Refused;
}

// Sets the header's entry to the table that will follow our blocks. The
// entry is part of the signed bytes, so this must come before any digest.
PlanFailure Reserve(const SignPlan& plan, PatchedSource* file, uint32_t* padding, std::string* error) {
  CertificateEntry entry;
  // A bad layout is reported the same as a file that is not PE at all.
  switch (FindCertificateEntry(*file, &entry, error)) {
    case PeProblem::None:
      break;
    case PeProblem::NotPe:
    case PeProblem::BadLayout:
      return PlanFailure::NotPe;
  }
  // Either field set means the header already names a table, even one of size zero.
  if (entry.tableOffset != 0 || entry.tableSize != 0) {
    *error = "the PE header already names a certificate table (offset " + std::to_string(entry.tableOffset) +
             ", " + std::to_string(entry.tableSize) + " bytes); reserve only on an image without one";
    return PlanFailure::CertificateTable;
  }
  SourceFile located(*file);
  SignatureBlock existing;
  // Searched before the header is changed; any result but NotFound refuses.
  if (FindSignatureBlock(located, &existing) != TrailerSearch::NotFound) {
    *error = "the file already carries a signature block; the reservation must be in the header before the "
             "first block is signed (sign both with --form binary-v2+binary-v1)";
    return PlanFailure::Refused;
  }
  // The table goes after every block the plan will write. For binary-v2+binary-v1, end is the size
  // plus both written sizes, and the table starts after the padding TableAlignmentPadding gives
  // for that end.
  uint64_t end = file->Size();
  for (SignatureKind kind : plan.kinds) end += RuleFor(kind).writtenSize;
  *padding = TableAlignmentPadding(end);
  const uint64_t tableOffset = end + *padding;
  // Summed in 64 bits, so the test itself cannot wrap. The table's end must still fit a 32-bit
  // offset.
  if (tableOffset + plan.reservedTableSize > 0xFFFFFFFFull) {
    *error = "the signed image and its certificate table would not fit in 4 GiB";
    return PlanFailure::Refused;
  }
  WriteCertificateEntry(file, entry, static_cast<uint32_t>(tableOffset), plan.reservedTableSize);
  // With BinaryV1 last, the checksum is cleared before signing, which the report states as "signed
  // as 0".
  if (plan.kinds.back() == SignatureKind::BinaryV1) {
    bool changed = false;
    ClearPeChecksum(file, &changed, error);
  }
  return PlanFailure::None;
}

// Whether the file begins with "MZ", as a PE image does.
bool BeginsLikePe(const ByteSource& file) {
  // Files shorter than 2 bytes, or whose first bytes cannot be read, count as not PE.
  uint8_t head[2] = {};
  return file.Size() >= 2 && file.ReadAt(0, head, 2) && BeginsWithMz(head, 2);
}

}  // namespace

bool ParseSignatureForms(const std::string& name, std::vector<SignatureKind>* kinds) {
  SignatureKind kind;
  // The pair yields BinaryV2 first, so the BinaryV1 block lands last and covers the BinaryV2
  // block.
  if (name == "binary-v2+binary-v1") {
    *kinds = {SignatureKind::BinaryV2, SignatureKind::BinaryV1};
    return true;
  }
  if (!ParseSignatureForm(name, &kind)) return false;
  *kinds = {kind};
  return true;
}

PlanFailure SignSourceWithPlan(const SignPlan& plan, PatchedSource* file, std::string* error) {
  // Signers take precedence over keys. Their count must equal the number of forms, and an empty
  // plan is refused.
  const size_t keys = plan.signers.empty() ? plan.keys.size() : plan.signers.size();
  if (plan.kinds.empty() || plan.kinds.size() != keys) {
    *error = "one key is needed for each form";
    return PlanFailure::Key;
  }
  // Taken before any change. Patches lie inside the base and do not change Size, so this is the
  // size of the original bytes.
  const uint64_t originalSize = file->Size();
  for (SignatureKind kind : plan.kinds) {
    if (kind != SignatureKind::TextV1) continue;
    // Scans only the original bytes; a text-v1 entry anywhere in the plan triggers it.
    const NonTextByte nonText = FindNonTextByte(*file, originalSize);
    if (nonText.found) {
      *error = "text-v1 signs text only: " + DescribeNonTextByte(nonText) +
               "; sign this file with binary-v2 or text-v2";
      return PlanFailure::Refused;
    }
  }
  // Only a lone BinaryV1 is refused on an MZ file; the binary-v2+binary-v1 pair is allowed.
  if (plan.kinds.size() == 1 && plan.kinds[0] == SignatureKind::BinaryV1 && !plan.allowMd5 && BeginsLikePe(*file)) {
    *error = std::string(kBinaryV1OverPeImageReason) + "; sign with binary-v2 (binary-v2+binary-v1 for older "
             "verifiers), or give --allow-md5";
    return PlanFailure::Refused;
  }
  uint32_t padding = 0;
  // The reservation comes first because the header entry it writes is part of the signed bytes.
  if (plan.reservedTableSize != 0) {
    const PlanFailure reserved = Reserve(plan, file, &padding, error);
    if (reserved != PlanFailure::None) return reserved;
  }
  for (size_t i = 0; i < plan.kinds.size(); ++i) {
    SignFailure failure = SignFailure::None;
    // Each SignSource appends its block to the tail, so the next form's digest covers the blocks
    // before it.
    const bool done = plan.signers.empty() ? SignSource(file, plan.kinds[i], plan.keys[i], error, &failure)
                                           : SignSource(file, plan.kinds[i], *plan.signers[i], error, &failure);
    if (!done) return FromSignFailure(failure);
  }
  // padding stays 0 when nothing is reserved, so this appends nothing.
  file->Append(Bytes(padding, 0));
  // The program must find the first block over all of the original bytes,
  // through the zero bytes in front of the table-to-be.
  SourceFile check(*file);
  SignatureBlock located;
  // The first block must still be found over exactly the original size, with the later blocks and
  // padding behind it.
  if (FindSignatureBlock(check, &located) != TrailerSearch::Found || located.kind != plan.kinds.front() ||
      located.SignedLength != originalSize) {
    *error = "the signed file would not be read back with its first block";
    return PlanFailure::Refused;
  }
  return PlanFailure::None;
}

PlanFailure SignWithPlan(const Bytes& original, const SignPlan& plan, Bytes* out, std::string* error) {
  const MemorySource source(original);
  PatchedSource file(source);
  const PlanFailure failure = SignSourceWithPlan(plan, &file, error);
  if (failure != PlanFailure::None) return failure;
  Bytes signedFile;
  // Reads base, patches and tail into one buffer, so a patched header appears in the output.
  if (!ReadAll(file, &signedFile)) {
    *error = "the signed file cannot be read back";
    return PlanFailure::Refused;
  }
  *out = std::move(signedFile);
  return PlanFailure::None;
}
