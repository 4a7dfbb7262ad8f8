#include "tools/kpxsign/kpxsign_commands.h"

#include <cstdio>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/inspect_file.h"
#include "tools/kpxsign/kpxsign_arguments.h"
#include "tools/kpxsign/kpxsign_key_commands.h"
#include "tools/kpxsign/kpxsign_status.h"
#include "tools/kpxsign/kpxsign_usage.h"
#include "tools/kpxsign/sign_plan.h"
#include "tools/kpxsign/signing_keys.h"
#include "tools/signing/dsa_sign.h"

int Fail(int status, const std::string& message) {
  fprintf(stderr, "kpxsign: %s\n", message.c_str());
  return status;
}

namespace {

// Whether this build holds the development keys' private halves (a release
// build does not, and offers no --dev-slot).
constexpr bool kDevelopmentKeys = KPXSIGN_DEVELOPMENT_KEYS != 0;

using Arguments = KpxsignArguments;

std::string TooLarge(const std::wstring& path, uint64_t size) {
  return Narrow(path) + ": too large: " + std::to_string(size) + " bytes; the program verifies at most " +
         std::to_string(kMaxFileBytes) + " signed bytes (4 GiB - 1)";
}

int CannotRead(const std::wstring& path) { return Fail(kFileError, "cannot read " + Narrow(path)); }

// Opens an input file; kOk, or the status of the failure after its message.
int OpenInput(const std::wstring& path, InputFile* file) {
  uint64_t size = 0;
  switch (file->Open(path, &size)) {
    case ReadResult::kRead:
      return kOk;
    case ReadResult::kTooLarge:
      return Fail(kRefused, TooLarge(path, size));
    case ReadResult::kCannotRead:
      break;
  }
  return CannotRead(path);
}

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

int Sign(const Arguments& args) {
  auto form = args.options.find(L"form");
  SignPlan plan;
  if (form == args.options.end() || !ParseSignatureForms(Narrow(form->second), &plan.kinds) ||
      args.positionals.size() != 1)
    return Fail(kUsage, std::string("sign needs --form and one FILE\n") + kUsageText);
  const bool twoForms = plan.kinds.size() == 2;
  if (!twoForms && (args.options.count(L"v1-key") || args.options.count(L"v1-dev-slot")))
    return Fail(kUsage, "--v1-key and --v1-dev-slot go with --form binary-v2+binary-v1 only");
  auto tableSize = args.options.find(L"cert-table-size");
  if (tableSize != args.options.end()) {
    std::string error;
    if (!ParseReservedTableSize(Narrow(tableSize->second), &plan.reservedTableSize, &error))
      return Fail(kUsage, error);
    for (SignatureKind kind : plan.kinds)
      if (kind != SignatureKind::BinaryV1 && kind != SignatureKind::BinaryV2)
        return Fail(kUsage, "--cert-table-size goes with the binary forms only");
  }
  std::string error;
  TokenAccess tokens;
  switch (LoadSigningKeys(args, kDevelopmentKeys, &plan, &tokens, &error)) {
    case KeysOutcome::kLoaded:
      break;
    case KeysOutcome::kUsage:
      return Fail(kUsage, error);
    case KeysOutcome::kKey:
      return Fail(kKeyError, error);
  }
  plan.allowMd5 = args.flags.count(L"allow-md5") != 0;
  if (twoForms) fprintf(stderr, "kpxsign: %s\n", kBinaryPairMd5Warning);
  const std::wstring& input = args.positionals[0];
  InputFile original;
  if (const int status = OpenInput(input, &original)) return status;
  PatchedSource signedFile(original);
  const PlanFailure failure = SignSourceWithPlan(plan, &signedFile, &error);
  if (original.failed()) return CannotRead(input);
  if (failure != PlanFailure::None) return Fail(StatusOf(failure), Narrow(input) + ": " + error);
  auto out = args.options.find(L"out");
  const std::wstring output = out == args.options.end() ? input : out->second;
  const uint64_t signedBytes = original.Size();
  const uint64_t tableOffset = signedFile.Size();
  if (!WriteFileAtomically(output, signedFile, false, &error, &original))
    return Fail(kFileError, Narrow(output) + ": " + error);
  printf("signed %s as %s: %llu signed bytes\n", Narrow(output).c_str(), Narrow(form->second).c_str(),
         static_cast<unsigned long long>(signedBytes));
  if (plan.reservedTableSize != 0) {
    printf("certificate table reserved: %u bytes at offset %llu\n", plan.reservedTableSize,
           static_cast<unsigned long long>(tableOffset));
    if (plan.kinds.back() == SignatureKind::BinaryV1)
      printf("PE checksum signed as 0: run kpxsign zero-checksum after the Authenticode signature\n");
  }
  return kOk;
}

int Verify(const Arguments& args) {
  if (args.positionals.size() != 1) return Fail(kUsage, std::string("verify needs one FILE\n") + kUsageText);
  const std::wstring& path = args.positionals[0];
  if (!FileExists(path)) return Fail(kFileError, "no such file: " + Narrow(path));
  InputFile file;
  uint64_t size = 0;
  const ReadResult read = file.Open(path, &size);
  // The program does not verify a file that large.
  if (read == ReadResult::kTooLarge) return Fail(kNotVerified, TooLarge(path, size));
  const Inspection inspection = read == ReadResult::kRead ? InspectFile(path, file) : Inspection{};
  printf("file: %s\n%s", Narrow(path).c_str(), DescribeInspection(inspection).c_str());
  return inspection.verified ? kOk : kNotVerified;
}

// Opens the one FILE of a command that takes nothing else; kOk or the status to end with.
int OpenFileArgument(const Arguments& args, const char* command, InputFile* file) {
  if (args.positionals.size() != 1)
    return Fail(kUsage, std::string(command) + " needs one FILE\n" + kUsageText);
  return OpenInput(args.positionals[0], file);
}

int CertTableSize(const Arguments& args) {
  InputFile file;
  if (const int status = OpenFileArgument(args, "cert-table-size", &file)) return status;
  const std::wstring& path = args.positionals[0];
  CertificateEntry entry;
  std::string error;
  const PeProblem problem = FindCertificateEntry(file, &entry, &error);
  const bool strict = problem == PeProblem::None && IsStrictCertificateTable(file, entry, &error);
  if (file.failed()) return CannotRead(path);
  if (problem != PeProblem::None) return Fail(kNotPe, Narrow(path) + ": " + error);
  if (!strict)
    return Fail(kCertificateTable, Narrow(path) + ": " + error + " (entry: offset " +
                                       std::to_string(entry.tableOffset) + ", " + std::to_string(entry.tableSize) +
                                       " bytes; file: " + std::to_string(file.Size()) + " bytes)");
  printf("%u\n", entry.tableSize);
  return kOk;
}

int ZeroChecksum(const Arguments& args) {
  InputFile file;
  if (const int status = OpenFileArgument(args, "zero-checksum", &file)) return status;
  const std::wstring& path = args.positionals[0];
  bool changed = false;
  std::string error;
  PatchedSource cleared(file);
  const bool pe = ClearPeChecksum(&cleared, &changed, &error);
  if (file.failed()) return CannotRead(path);
  if (!pe) return Fail(kNotPe, Narrow(path) + ": " + error);
  if (changed && !WriteFileAtomically(path, cleared, false, &error, &file))
    return Fail(kFileError, Narrow(path) + ": " + error);
  printf("%s: PE checksum %s\n", Narrow(path).c_str(), changed ? "set to 0" : "already 0");
  return kOk;
}

int RunCommand(const std::vector<std::wstring>& arguments) {
  Arguments args;
  std::string error;
  switch (ParseKpxsignArguments(arguments, kDevelopmentKeys, &args, &error)) {
    case ArgumentsOutcome::kHelp:
      fputs(kUsageText, stdout);
      return kOk;
    case ArgumentsOutcome::kVersion:
      printf("kpxsign %s%s\n", KPXSIGN_VERSION, kDevelopmentKeys ? " (development keys: not for release)" : "");
      return kOk;
    case ArgumentsOutcome::kUsage:
      return Fail(kUsage, error + "\n" + kUsageText);
    case ArgumentsOutcome::kRun:
      break;
  }
  const std::wstring& command = args.command;
  if (command == L"sign") return Sign(args);
  if (command == L"verify") return Verify(args);
  if (command == L"cert-table-size") return CertTableSize(args);
  if (command == L"zero-checksum") return ZeroChecksum(args);
  if (command == L"keygen") return KeyGen(args);
  if (command == L"pubkey") return PublicKey(args);
  return KeyTable(args);
}

}  // namespace

int RunKpxsign(const std::vector<std::wstring>& arguments) {
  // Every failure ends as a message and an exit status, this one included.
  try {
    return RunCommand(arguments);
  } catch (const std::bad_alloc&) {
    return Fail(kFileError, "out of memory: the file does not fit in this process's memory");
  } catch (const std::exception& failure) {
    return Fail(kFileError, std::string("internal error: ") + failure.what());
  } catch (...) {
    return Fail(kFileError, "internal error");
  }
}
