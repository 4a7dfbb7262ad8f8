// verify --json: one object per file, the facts of DescribeInspection's
// report as fields (docs/kpxsign.1, "--json").
#include "tools/kpxsign/inspect_file.h"
#include "tools/kpxsign/json_text.h"
#include "tools/kpxsign/sign_bytes.h"
#include "signature/verification_rules.h"

namespace {

// One object per slot answer, in the order the answers hold; no answers give "[]".
std::string SlotsJson(const std::vector<Inspection::SlotAnswer>& answers) {
  std::vector<std::string> slots;
  for (const auto& answer : answers)
    slots.push_back(JsonObject()
                        .Add("slot", static_cast<uint64_t>(answer.slot))
                        .Add("accepts", answer.accepted)
                        .Add("development_key", answer.developmentKey)
                        .Text());
  return JsonArray(slots);
}

std::string CertificateTableJson(const Inspection& inspection) {
  // A file that is not a PE image has no certificate table, so the field is JSON null.
  if (!inspection.pe) return "null";
  JsonObject table;
  table.Add("offset", static_cast<uint64_t>(inspection.certificate.tableOffset))
      .Add("size", static_cast<uint64_t>(inspection.certificate.tableSize))
      .Add("placement", DescribePlacement(inspection.placement));
  // "strict" appears only when the table ends the file, and is true exactly when no table problem
  // was recorded.
  if (inspection.placement == TablePlacement::EndsFile) table.Add("strict", inspection.tableProblem.empty());
  if (!inspection.tableProblem.empty()) table.Add("problem", inspection.tableProblem);
  // Whether the block lies in front of the table is asked only when a block was found.
  if (inspection.found) table.Add("block_in_front", BlockInFrontOfTable(inspection));
  return table.Text();
}

// Why the file is refused, or empty when it verifies.
std::string Reason(const Inspection& inspection) {
  // The first condition that holds names the reason, so a file that is both disagreed on and
  // refused reports the disagreement, and an unreadable file reports nothing else.
  if (!inspection.readable) return "the file cannot be read";
  if (!inspection.found) return "no signature block at any of the places the program looks";
  if (inspection.answersDisagree) return "the program's verifier and the streamed digest disagree on this file";
  if (inspection.refusal != Refusal::kNone) return DescribeRefusal(inspection.refusal);
  return "";
}

}  // namespace

std::string InspectionJson(const std::string& path, int status, const Inspection& inspection,
                           const std::string& failure) {
  JsonObject out;
  out.Add("path", path).Add("status", status).Add("result", inspection.verified ? "verified" : "not verified");
  // A failure text from the caller overrides the inspection's own reason; when both are empty, the
  // file verified and "reason" is null.
  const std::string reason = failure.empty() ? Reason(inspection) : failure;
  reason.empty() ? out.Null("reason") : out.Add("reason", reason);
  if (!inspection.found) {
    // With no block, form, signed_length, digest, slots and block_offset are still written, as
    // null or "[]"; kind, digest_name and signature are left out.
    out.Null("form").Null("signed_length").Null("digest").Raw("slots", "[]").Null("block_offset");
  } else {
    const SignatureBlock& block = inspection.block;
    const VerificationRule& rule = RuleFor(block.kind);
    out.Add("form", SignatureFormName(block.kind))
        .Add("kind", static_cast<uint64_t>(block.kind))
        .Add("signed_length", static_cast<uint64_t>(block.SignedLength))
        .Add("digest_name", rule.digestName);
    // The digest is null when the streamed reading never computed it; the hex length comes from
    // the block kind's rule.
    inspection.reading.digestComputed ? out.Add("digest", HexOf(inspection.reading.digest, rule.digestLength))
                                      : out.Null("digest");
    out.Add("signature", HexOf(block.signature, rule.signatureLength))
        .Raw("slots", SlotsJson(inspection.answers))
        .Add("block_offset", static_cast<uint64_t>(block.SignedLength));
  }
  if (inspection.secondBlock) {
    // The second block follows the first, so its signed area covers the first signed area plus the
    // first block; e.g. a signed length of 0x1000 gives 0x1000 + kBinaryV2BlockSize for both its
    // signed_length and block_offset. It is always labelled binary-v1.
    const uint64_t second = inspection.block.SignedLength + kBinaryV2BlockSize;
    out.Raw("second_block", JsonObject()
                                .Add("form", "binary-v1")
                                .Add("signed_length", second)
                                .Add("block_offset", second)
                                .Raw("slots", SlotsJson(inspection.secondAnswers))
                                .Text());
  } else {
    out.Null("second_block");
  }
  // The development-key note is appended after InspectionNotes only when it has text.
  std::vector<std::string> notes = InspectionNotes(inspection);
  const std::string keys = DevelopmentKeyNote(inspection);
  if (!keys.empty()) notes.push_back(keys);
  return out.Raw("certificate_table", CertificateTableJson(inspection)).Add("notes", notes).Text();
}
