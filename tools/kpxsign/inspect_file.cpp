#include "tools/kpxsign/inspect_file.h"

#include <cstdio>
#include <cstring>

#include "signature/block_locator.h"
#include "signature/signature_verifier.h"
#include "signature/verification_rules.h"
#include "tools/kpxsign/source_digest.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

// Enlist32.exe maps or copies the signed area whole; a 32-bit process has at
// most 2 GiB of address space for it, and less in one piece.
constexpr uint64_t kLargestHeldSignedArea = 2ull << 30;

std::string HexOf(const uint8_t* bytes, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

bool IsDevelopmentSlot(KeySlot slot) {
  DsaPublicKey key;
  return GetVerificationKey(slot, &key) && IsDevelopmentPublicKey(key);
}

// The kind's slots in order, up to the first that accepts.
std::vector<Inspection::SlotAnswer> TrySlots(const SignatureBlock& block, const ByteSource& file,
                                             bool* digestComplete, uint8_t* digest) {
  const VerificationRule& rule = RuleFor(block.kind);
  *digestComplete = DigestSource(block.kind, file, block.SignedLength, digest);
  std::vector<Inspection::SlotAnswer> answers;
  for (KeySlot slot : rule.slots) {
    const bool accepted = *digestComplete && VerifyWithKeySlot(digest, rule.digestLength, block.signature,
                                                               rule.signatureLength, slot);
    answers.push_back({slot, accepted, IsDevelopmentSlot(slot)});
    if (accepted) break;
  }
  return answers;
}

uint64_t BlockEnd(const Inspection& inspection) {
  const SignatureKind kind = inspection.block.kind;
  uint64_t end = inspection.block.SignedLength + SignatureSizeOf(kind) + kMarkerSize;
  if (kind == SignatureKind::TextV1 || kind == SignatureKind::TextV2) end += kMarkerSize + SignatureSizeOf(kind);
  return inspection.secondBlock ? end + kBinaryV1BlockSize : end;
}

std::string DescribeAnswers(const std::vector<Inspection::SlotAnswer>& answers) {
  std::string out;
  for (const auto& answer : answers)
    out += "slot " + std::to_string(answer.slot) + ": " + (answer.accepted ? "accepts" : "refuses") +
           (answer.developmentKey ? " (development key)" : "") + "\n";
  return out;
}

bool AcceptedByDevelopmentKey(const std::vector<Inspection::SlotAnswer>& answers) {
  return !answers.empty() && answers.back().accepted && answers.back().developmentKey;
}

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
  const uint64_t end = BlockEnd(inspection);
  if (end <= table.tableOffset && table.tableOffset - end < kCertificateTableAlignment)
    out += "block position: in front of the certificate table (" + std::to_string(table.tableOffset - end) +
           " zero bytes between)\n";
  else
    out += "block position: not in front of the certificate table\n";
  return out;
}

}  // namespace

Inspection InspectSource(const ByteSource& file) {
  Inspection inspection;
  inspection.readable = true;
  inspection.fileSize = file.Size();
  std::string ignored;
  inspection.pe = FindCertificateEntry(file, &inspection.certificate, &ignored) == PeProblem::None;
  if (inspection.pe) {
    inspection.placement = PlaceCertificateTable(inspection.certificate, inspection.fileSize);
    if (inspection.placement == TablePlacement::EndsFile)
      IsStrictCertificateTable(file, inspection.certificate, &inspection.tableProblem);
  }
  SourceFile located(file);
  inspection.found = FindSignatureBlock(located, &inspection.block) == TrailerSearch::Found;
  if (!inspection.found) return inspection;
  inspection.answers = TrySlots(inspection.block, file, &inspection.digestComplete, inspection.digest);
  const uint64_t signedLength = inspection.block.SignedLength;
  if (inspection.block.kind == SignatureKind::TextV1) {
    inspection.nonText = FindNonTextByte(file, signedLength);
    uint8_t head[2] = {};
    const size_t headLength = signedLength < 2 ? static_cast<size_t>(signedLength) : 2;
    inspection.textV1OverPeImage = file.ReadAt(0, head, headLength) &&
                                   IsTextV1OverPeImage(inspection.block.kind, head, signedLength);
  }
  // A binary-v1 block signing everything up to the end of the binary-v2 block.
  const uint64_t second = signedLength + kBinaryV2BlockSize;
  uint8_t marker[kMarkerSize];
  if (inspection.block.kind == SignatureKind::BinaryV2 && second + kBinaryV1BlockSize <= inspection.fileSize &&
      file.ReadAt(second + kSignatureSizeV1, marker, kMarkerSize) &&
      std::memcmp(marker, kMarkerBinaryV1, kMarkerSize) == 0) {
    SignatureBlock v1;
    v1.kind = SignatureKind::BinaryV1;
    v1.SignedLength = second;
    if (file.ReadAt(second, v1.signature, kSignatureSizeV1)) {
      bool complete = false;
      uint8_t digest[32] = {};
      inspection.secondBlock = true;
      inspection.secondAnswers = TrySlots(v1, file, &complete, digest);
    }
  }
  return inspection;
}

Inspection InspectBytes(const std::vector<uint8_t>& bytes) { return InspectSource(MemorySource(bytes)); }

bool VerifiedByAnswers(const Inspection& inspection) {
  static const uint8_t kZeros[32] = {};
  const VerificationRule& rule = RuleFor(inspection.block.kind);
  return inspection.found && !inspection.textV1OverPeImage && inspection.block.SignedLength <= UINT32_MAX &&
         inspection.digestComplete &&
         std::memcmp(inspection.digest, kZeros, rule.digestLength) != 0 && !inspection.answers.empty() &&
         inspection.answers.back().accepted;
}

bool VerifyInspectedBytes(const Inspection& inspection, const std::vector<uint8_t>& bytes) {
  const uint64_t length = inspection.block.SignedLength;
  return inspection.found && length <= bytes.size() && length <= UINT32_MAX &&
         VerifySignedBytes(inspection.block, bytes.data(), static_cast<uint32_t>(length));
}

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
         (inspection.digestComplete ? HexOf(inspection.digest, rule.digestLength) : "could not be computed") + "\n";
  out += "signature: " + HexOf(inspection.block.signature, rule.signatureLength) + "\n";
  out += DescribeAnswers(inspection.answers);
  if (inspection.secondBlock) {
    out += "second block: BinaryV1 behind it, over the first " +
           std::to_string(inspection.block.SignedLength + kBinaryV2BlockSize) +
           " bytes (the program does not check it)\n";
    out += DescribeAnswers(inspection.secondAnswers);
  }
  out += DescribeCertificateTable(inspection);
  const bool v1Refused = (inspection.block.kind == SignatureKind::BinaryV1 && !inspection.verified) ||
                         (inspection.secondBlock && !inspection.secondAnswers.back().accepted);
  if (v1Refused && inspection.pe && inspection.placement == TablePlacement::EndsFile &&
      inspection.certificate.checksum != 0)
    out += "hint: binary-v1 digests the PE checksum (" + std::to_string(inspection.certificate.checksum) +
           "), which an Authenticode signer rewrites; kpxsign zero-checksum restores the 0 a reserved binary-v1 "
           "block signed\n";
  if (inspection.nonText.found && !inspection.textV1OverPeImage)
    out += "warning: text-v1 leaves bytes unsigned: " + DescribeNonTextByte(inspection.nonText) +
           "; such bytes can be changed and the file still verifies\n";
  if (inspection.textV1OverPeImage) out += std::string("refused: ") + kTextV1OverPeImageReason + "\n";
  if (inspection.answersDisagree)
    out += "warning: the program's verifier and the streamed digest disagree on this file\n";
  if (inspection.block.SignedLength >= kLargestHeldSignedArea)
    out += "note: Enlist32.exe holds the whole signed area in memory at once, which a 32-bit process cannot do for "
           "2 GiB or more: it refuses this file\n";
  out += std::string("result: ") + (inspection.verified ? "verified" : "NOT verified (the program refuses this file)") +
         "\n";
  if (inspection.verified && AcceptedByDevelopmentKey(inspection.answers))
    out += "keys: verifies only because this build trusts the development keys (not for release)\n";
  return out;
}
