/*
 * Signs one file of a run. SignFile opens the input, wraps each of the plan's signers so the
 * digest it signs is kept, and runs the plan over a PatchedSource on the input. It stages the
 * signed copy at the output, and any failure, exceptions included, comes back as a SignedFile with
 * a status and message. SignedFileLines and SignedFileJson turn that result and the plan into the
 * text or JSON the run prints.
 */
#include "tools/kpxsign/sign_file.h"

#include <new>

#include "tools/kpxsign/inspect_file.h"
#include "tools/kpxsign/json_text.h"
#include "tools/kpxsign/kpxsign_arguments.h"
#include "tools/kpxsign/kpxsign_status.h"
#include "tools/kpxsign/patched_source.h"

namespace {

// Signs as the signer it wraps does and keeps the digest it was given, for
// the report.
class RecordingSigner : public DigestSigner {
 public:
  // Holds only a reference, so the wrapped signer must outlive it.
  explicit RecordingSigner(const DigestSigner& inner) : inner_(inner) {}
  std::size_t OrderBytes() const override { return inner_.OrderBytes(); }
  bool Sign(const std::uint8_t* digest, std::size_t length, std::vector<std::uint8_t>* signature) const override {
    // digest_ is mutable because Sign is const; a later call replaces it, so the recorder keeps
    // the last digest it signed.
    digest_.assign(digest, digest + length);
    return inner_.Sign(digest, length, signature);
  }
  const Bytes& digest() const { return digest_; }

 private:
  const DigestSigner& inner_;
  mutable Bytes digest_;
};

// Refused, and any value not listed, give kRefused.
int StatusOf(PlanFailure failure) {
  switch (failure) {
    case PlanFailure::None:
      return kOk;
    case PlanFailure::Key:
      return kKeyError;
    case PlanFailure::NotPe:
      return kNotPe;
    case PlanFailure::CertificateTable:
      return kCertificateTable;
    case PlanFailure::Refused:
      break;
  }
  return kRefused;
}

// Takes the result by value, so the path and anything already filled in stay in the failure.
SignedFile Failed(SignedFile file, int status, const std::string& message) {
  file.status = status;
  file.message = message;
  return file;
}

SignedFile SignAndStage(const SignPlan& plan, const std::wstring& input, const std::wstring& output,
                        SignedFile result) {
  InputFile original;
  std::string error;
  if (const int status = OpenInputFile(input, &original, &error)) return Failed(result, status, error);
  original.Hold(kHeldFileLimit);
  // The plan's own keys and signers, each wrapped to keep its digest.
  std::vector<FileKeySigner> fileKeys;
  for (const DsaPrivateKey& key : plan.keys) fileKeys.emplace_back(key);
  std::vector<RecordingSigner> recorders;
  for (size_t i = 0; i < plan.kinds.size(); ++i)
    recorders.emplace_back(plan.signers.empty() ? static_cast<const DigestSigner&>(fileKeys[i]) : *plan.signers[i]);
  // The copy carries signers only, no keys, so SignSourceWithPlan takes its signer branch and
  // every digest passes through a recorder.
  SignPlan recorded;
  recorded.kinds = plan.kinds;
  recorded.reservedTableSize = plan.reservedTableSize;
  recorded.allowMd5 = plan.allowMd5;
  for (const RecordingSigner& recorder : recorders) recorded.signers.push_back(&recorder);
  PatchedSource signedFile(original);
  const PlanFailure failure = SignSourceWithPlan(recorded, &signedFile, &error);
  const std::string cannotRead = "cannot read " + Narrow(input);
  // Checked before the plan's result: a read error can surface as a digest or read-back failure,
  // and this way it is reported as the file error it is.
  if (original.failed()) return Failed(result, kFileError, cannotRead);
  if (failure != PlanFailure::None) return Failed(result, StatusOf(failure), Narrow(input) + ": " + error);
  // signedBytes is the input's size. tableOffset is the end of the signed copy after its blocks
  // and padding, where a reserved table starts.
  result.signedBytes = original.Size();
  result.tableOffset = signedFile.Size();
  for (const RecordingSigner& recorder : recorders) result.digests.push_back(recorder.digest());
  if (!StageReplacement(output, signedFile, &result.staged, &error))
    return Failed(result, kFileError, result.path + ": " + error);
  return result;
}

}  // namespace

std::string TooLarge(const std::wstring& path, uint64_t size) {
  return Narrow(path) + ": too large: " + std::to_string(size) + " bytes; the program verifies at most " +
         std::to_string(kMaxFileBytes) + " signed bytes (4 GiB - 1)";
}

// Too large gives kRefused with the size message. A read failure, or any result not listed, gives
// kFileError.
int OpenInputFile(const std::wstring& path, InputFile* file, std::string* message) {
  uint64_t size = 0;
  switch (file->Open(path, &size)) {
    case ReadResult::kRead:
      return kOk;
    case ReadResult::kTooLarge:
      *message = TooLarge(path, size);
      return kRefused;
    case ReadResult::kCannotRead:
      break;
  }
  *message = "cannot read " + Narrow(path);
  return kFileError;
}

SignedFile SignFile(const SignPlan& plan, const std::wstring& input, const std::wstring& output) {
  SignedFile named;
  named.path = Narrow(output);
  try {
    // named already carries the output path, so the catch branches can still name the file.
    return SignAndStage(plan, input, output, named);
  } catch (const std::bad_alloc&) {
    return Failed(named, kFileError, "out of memory: the file does not fit in this process's memory");
  } catch (const std::exception& failure) {
    return Failed(named, kFileError, std::string("internal error: ") + failure.what());
  }
}

// Gives for example "signed out.dll as binary-v2: 1000 signed bytes". The reservation lines follow
// only when a table size was asked for, and the checksum line only when BinaryV1 is the last form.
std::string SignedFileLines(const SignedFile& file, const SignPlan& plan, const std::string& formName) {
  std::string out = "signed " + file.path + " as " + formName + ": " + std::to_string(file.signedBytes) +
                    " signed bytes\n";
  if (plan.reservedTableSize == 0) return out;
  out += "certificate table reserved: " + std::to_string(plan.reservedTableSize) + " bytes at offset " +
         std::to_string(file.tableOffset) + "\n";
  if (plan.kinds.back() == SignatureKind::BinaryV1)
    out += "PE checksum signed as 0: run kpxsign zero-checksum after the Authenticode signature\n";
  return out;
}

std::string SignedFileJson(const SignedFile& file, const SignPlan& plan, const std::string& formName) {
  JsonObject out;
  out.Add("path", file.path).Add("form", formName).Add("status", file.status);
  // A failed file still gets every key, with nulls and an empty block list, so readers see the
  // same shape either way.
  if (file.status != kOk)
    return out.Add("result", "failed").Add("reason", file.message).Null("signed_length").Null("digest")
        .Null("block_offset").Raw("blocks", "[]").Null("certificate_table").Text();
  // The blocks follow the signed bytes one after the other; a binary-v1
  // block behind a binary-v2 block signs the binary-v2 block too.
  std::vector<std::string> blocks;
  // Each block signs everything before it, so its signed_length equals its block_offset. Only a
  // BinaryV2 block moves the offset: for binary-v2+binary-v1 on 1000 bytes, the entries are at
  // 1000 and at 1000 + kBinaryV2BlockSize.
  uint64_t offset = file.signedBytes;
  // Stops at the shorter of the forms and the recorded digests.
  for (size_t i = 0; i < plan.kinds.size() && i < file.digests.size(); ++i) {
    blocks.push_back(JsonObject()
                         .Add("form", SignatureFormName(plan.kinds[i]))
                         .Add("signed_length", offset)
                         .Add("block_offset", offset)
                         .Add("digest", HexOf(file.digests[i].data(), file.digests[i].size()))
                         .Text());
    offset += plan.kinds[i] == SignatureKind::BinaryV2 ? kBinaryV2BlockSize : 0;
  }
  out.Add("result", "signed").Null("reason").Add("signed_length", file.signedBytes);
  // The top-level digest is the first block's, or null when none was recorded.
  file.digests.empty() ? out.Null("digest") : out.Add("digest", HexOf(file.digests[0].data(), file.digests[0].size()));
  out.Add("block_offset", file.signedBytes).Raw("blocks", JsonArray(blocks));
  if (plan.reservedTableSize == 0) return out.Null("certificate_table").Text();
  JsonObject table;
  table.Add("offset", file.tableOffset).Add("size", static_cast<uint64_t>(plan.reservedTableSize));
  if (plan.kinds.back() == SignatureKind::BinaryV1) table.Add("checksum_signed_as_zero", true);
  return out.Raw("certificate_table", table.Text()).Text();
}
