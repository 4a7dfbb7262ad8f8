/*
 * Builds an Inspection of a file from a ByteSource and renders it as text. InspectSource first
 * reads any PE certificate entry and where the table stands. It then locates a signature block,
 * judges it with JudgeSignature over a streamed digest, and keeps each slot's answer along with
 * whether that slot holds a development key. Behind a binary-v2 block it also looks for a
 * binary-v1 block and judges that one on its own. InspectSource never sets `verified` or
 * `answersDisagree`. DescribeInspection turns the result into lines, using the certificate-table
 * description, the notes and the development-key line.
 */
#include "tools/kpxsign/inspect_file.h"

#include <cstdio>
#include <cstring>

#include "signature/block_locator.h"
#include "signature/hex_text.h"
#include "signature/signature_verifier.h"
#include "signature/verification_rules.h"
#include "tools/kpxsign/source_digest.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

std::string HexOf(const uint8_t* bytes, size_t length) { return HexText(bytes, length); }

namespace {

// False when the slot yields no key at all.
bool IsDevelopmentSlot(KeySlot slot) {
  DsaPublicKey key;
  return GetVerificationKey(slot, &key) && IsDevelopmentPublicKey(key);
}

// The verdict on a block from the source's bytes: the first two and the
// streamed digest; the answers carry whether each slot's key is a development key.
std::vector<Inspection::SlotAnswer> Judge(const SignatureBlock& block, const ByteSource& file,
                                          SignedAreaReading* reading, Refusal* refusal) {
  // The head holds at most two bytes: a signed length of 0 reads none, 1 reads one, anything
  // larger reads two. Because of the &&, the digest is skipped when the head cannot be read.
  const size_t headLength = block.SignedLength < 2 ? static_cast<size_t>(block.SignedLength) : 2;
  reading->digestComputed = file.ReadAt(0, reading->head, headLength) &&
                            DigestSource(block.kind, file, block.SignedLength, reading->digest);
  // The verdict is taken even when digestComputed is false; JudgeSignature receives that flag in
  // the reading.
  const Verdict verdict = JudgeSignature(block, *reading, VerifyWithKeySlotTabled);
  *refusal = verdict.refusal;
  std::vector<Inspection::SlotAnswer> answers;
  // Answers keep the verdict's order. The development flag is found for each slot by fetching its
  // key again.
  for (const SlotAnswer& answer : verdict.answers)
    answers.push_back({answer.slot, answer.accepted, IsDevelopmentSlot(answer.slot)});
  return answers;
}

std::string DescribeAnswers(const std::vector<Inspection::SlotAnswer>& answers) {
  std::string out;
  for (const auto& answer : answers)
    out += "slot " + std::to_string(answer.slot) + ": " + (answer.accepted ? "accepts" : "refuses") +
           (answer.developmentKey ? " (development key)" : "") + "\n";
  return out;
}

// Only the last answer counts: the answers stop at the first acceptance, so an accepted last
// answer belongs to the slot that accepted.
bool AcceptedByDevelopmentKey(const std::vector<Inspection::SlotAnswer>& answers) {
  return !answers.empty() && answers.back().accepted && answers.back().developmentKey;
}

// Empty for a file that is not PE. The table's content is checked only when the table ends the
// file, and the block position only when a block was found.
std::string DescribeCertificateTable(const Inspection& inspection) {
  if (!inspection.pe) return "";
  const CertificateEntry& table = inspection.certificate;
  if (inspection.placement == TablePlacement::None) return "certificate table: none named in the PE header\n";
  std::string out = "certificate table: offset " + std::to_string(table.tableOffset) + ", " +
                    std::to_string(table.tableSize) + " bytes, " + DescribePlacement(inspection.placement) + "\n";
  if (inspection.placement == TablePlacement::EndsFile)
    out += "certificate table content: " +
           (inspection.tableProblem.empty() ? std::string("one PKCS#7 signature and nothing else")
                                            : "NOT strict: " + inspection.tableProblem) +
           "\n";
  if (!inspection.found) return out;
  // The gap is never negative here, because BlockInFrontOfTable requires the block to end at or
  // before the table. Example: block end 995 and table offset 1000 print "5 zero bytes between".
  if (BlockInFrontOfTable(inspection))
    out += "block position: in front of the certificate table (" +
           std::to_string(table.tableOffset - BlockEnd(inspection)) + " zero bytes between)\n";
  else
    out += "block position: not in front of the certificate table\n";
  return out;
}

}  // namespace

uint64_t BlockEnd(const Inspection& inspection) {
  // Example: signed length 100 plus the kind's block size, plus kBinaryV1BlockSize more when a
  // second block follows.
  const uint64_t end = inspection.block.SignedLength + RuleFor(inspection.block.kind).blockSize;
  return inspection.secondBlock ? end + kBinaryV1BlockSize : end;
}

bool BlockInFrontOfTable(const Inspection& inspection) {
  const uint64_t end = BlockEnd(inspection);
  const uint64_t table = inspection.certificate.tableOffset;
  // The end <= table test comes first, so the subtraction cannot wrap; the gap must also be below
  // kCertificateTableAlignment.
  return end <= table && table - end < kCertificateTableAlignment;
}

std::vector<std::string> InspectionNotes(const Inspection& inspection) {
  std::vector<std::string> notes;
  // Counts a refusal of either the main binary-v1 block or the binary-v1 block behind a binary-v2
  // block.
  const bool v1Refused = (inspection.block.kind == SignatureKind::BinaryV1 && !inspection.verified) ||
                         (inspection.secondBlock && inspection.secondRefusal != Refusal::kNone);
  if (v1Refused && inspection.pe && inspection.placement == TablePlacement::EndsFile &&
      inspection.certificate.checksum != 0)
    notes.push_back("hint: binary-v1 digests the PE checksum (" + std::to_string(inspection.certificate.checksum) +
                    "), which an Authenticode signer rewrites; kpxsign zero-checksum restores the 0 a reserved "
                    "binary-v1 block signed");
  // Left out when text-v1 over a PE image is refused, since the refusal note that follows covers
  // that file.
  if (inspection.nonText.found && inspection.refusal != Refusal::kTextV1OverPeImage)
    notes.push_back("warning: text-v1 leaves bytes unsigned: " + DescribeNonTextByte(inspection.nonText) +
                    "; such bytes can be changed and the file still verifies");
  if (inspection.refusal == Refusal::kTextV1OverPeImage || inspection.refusal == Refusal::kSignedAreaTooLarge)
    notes.push_back(std::string("refused: ") + DescribeRefusal(inspection.refusal));
  if (inspection.answersDisagree)
    notes.push_back("warning: the program's verifier and the streamed digest disagree on this file");
  return notes;
}

std::string DevelopmentKeyNote(const Inspection& inspection) {
  if (inspection.verified && AcceptedByDevelopmentKey(inspection.answers))
    return "keys: verifies only because this build trusts the development keys (not for release)";
  return "";
}

// readable is set at once, because read errors are for the caller to check through file.failed().
Inspection InspectSource(const ByteSource& file) {
  Inspection inspection;
  inspection.readable = true;
  inspection.fileSize = file.Size();
  std::string ignored;
  // The PE problem text goes into `ignored`; only whether a problem was found is kept.
  inspection.pe = FindCertificateEntry(file, &inspection.certificate, &ignored) == PeProblem::None;
  if (inspection.pe) {
    inspection.placement = PlaceCertificateTable(inspection.certificate, inspection.fileSize);
    if (inspection.placement == TablePlacement::EndsFile)
      IsStrictCertificateTable(file, inspection.certificate, &inspection.tableProblem);
  }
  SourceFile located(file);
  inspection.found = FindSignatureBlock(located, &inspection.block) == TrailerSearch::Found;
  // With no block, the inspection carries only the PE facts.
  if (!inspection.found) return inspection;
  inspection.answers = Judge(inspection.block, file, &inspection.reading, &inspection.refusal);
  const uint64_t signedLength = inspection.block.SignedLength;
  if (inspection.block.kind == SignatureKind::TextV1) inspection.nonText = FindNonTextByte(file, signedLength);
  // A binary-v1 block signing everything up to the end of the binary-v2 block.
  const uint64_t second = signedLength + kBinaryV2BlockSize;
  uint8_t marker[kMarkerSize];
  // The whole binary-v1 block must fit inside the file, and its marker, which follows the
  // signature, must match. Example: a signed length of 1000 puts the v1 block at 1000 +
  // kBinaryV2BlockSize, and that v1 block signs exactly that many bytes.
  if (inspection.block.kind == SignatureKind::BinaryV2 && second + kBinaryV1BlockSize <= inspection.fileSize &&
      file.ReadAt(second + kSignatureSizeV1, marker, kMarkerSize) &&
      std::memcmp(marker, kMarkerBinaryV1, kMarkerSize) == 0) {
    SignatureBlock v1;
    v1.kind = SignatureKind::BinaryV1;
    v1.SignedLength = second;
    // secondBlock is set only when the signature itself can be read. The local reading is
    // discarded, because the report prints only the second block's answers.
    if (file.ReadAt(second, v1.signature, kSignatureSizeV1)) {
      SignedAreaReading reading;
      inspection.secondBlock = true;
      inspection.secondAnswers = Judge(v1, file, &reading, &inspection.secondRefusal);
    }
  }
  return inspection;
}

Inspection InspectBytes(const std::vector<uint8_t>& bytes) { return InspectSource(MemorySource(bytes)); }

std::string DescribeInspection(const Inspection& inspection) {
  if (!inspection.readable) return "file: cannot be read\n";
  std::string out;
  if (!inspection.found) {
    out = "block: none (no signature block at any of the places the program looks)\n";
    return out + DescribeCertificateTable(inspection);
  }
  const VerificationRule& rule = RuleFor(inspection.block.kind);
  out = std::string("block: ") + rule.name + " (kind " + std::to_string(static_cast<uint32_t>(inspection.block.kind)) +
        "), " + std::to_string(rule.signatureLength) + "-byte signature\n";
  out += "signed length: " + std::to_string(inspection.block.SignedLength) + " bytes\n";
  out += std::string("digest (") + rule.digestName + "): " +
         (inspection.reading.digestComputed ? HexOf(inspection.reading.digest, rule.digestLength)
                                            : "could not be computed") +
         "\n";
  out += "signature: " + HexOf(inspection.block.signature, rule.signatureLength) + "\n";
  out += DescribeAnswers(inspection.answers);
  // The second block's signed length is worked out again from the first block rather than stored.
  if (inspection.secondBlock) {
    out += "second block: BinaryV1 behind it, over the first " +
           std::to_string(inspection.block.SignedLength + kBinaryV2BlockSize) +
           " bytes (the program does not check it)\n";
    out += DescribeAnswers(inspection.secondAnswers);
  }
  out += DescribeCertificateTable(inspection);
  for (const std::string& note : InspectionNotes(inspection)) out += note + "\n";
  // `verified` is false unless the caller set it, because InspectSource never does.
  out += std::string("result: ") + (inspection.verified ? "verified" : "NOT verified (the program refuses this file)") +
         "\n";
  const std::string keys = DevelopmentKeyNote(inspection);
  if (!keys.empty()) out += keys + "\n";
  return out;
}
