/*
 * Entry point of kpxsign: RunKpxsign parses the line, then prints help or the version, or hands
 * the arguments to one command's function. Each command returns an exit status, printing any
 * failure through Fail first. Two small commands live here: cert-table-size prints the size of a
 * strict certificate table, and zero-checksum clears the PE checksum, rewriting the file only when
 * it changed. Any exception escaping a command becomes a message and kFileError.
 */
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
#include "tools/kpxsign/kpxsign_file_commands.h"
#include "tools/kpxsign/kpxsign_key_commands.h"
#include "tools/kpxsign/kpxsign_status.h"
#include "tools/kpxsign/kpxsign_usage.h"
#include "tools/kpxsign/sign_file.h"
#include "tools/signing/dsa_sign.h"

// Returns the status it is given, so a caller can end with return Fail(...).
int Fail(int status, const std::string& message) {
  fprintf(stderr, "kpxsign: %s\n", message.c_str());
  return status;
}

namespace {

// Whether this build holds the development keys' private halves (a release
// build does not, and offers no --dev-slot).
constexpr bool kDevelopmentKeys = KPXSIGN_DEVELOPMENT_KEYS != 0;

using Arguments = KpxsignArguments;

int CannotRead(const std::wstring& path) { return Fail(kFileError, "cannot read " + Narrow(path)); }

// Opens an input file; kOk, or the status of the failure after its message.
int OpenInput(const std::wstring& path, InputFile* file) {
  std::string message;
  const int status = OpenInputFile(path, file, &message);
  return status == kOk ? kOk : Fail(status, message);
}

// Opens the one FILE of a command that takes nothing else; kOk or the status to end with.
int OpenFileArgument(const Arguments& args, const char* command, InputFile* file) {
  // The usage text follows the message when the command is not given exactly one file.
  if (args.positionals.size() != 1)
    return Fail(kUsage, std::string(command) + " needs one FILE\n" + kUsageText);
  return OpenInput(args.positionals[0], file);
}

int CertTableSize(const Arguments& args) {
  InputFile file;
  // Any nonzero status ends the command here, so this form relies on kOk being zero.
  if (const int status = OpenFileArgument(args, "cert-table-size", &file)) return status;
  const std::wstring& path = args.positionals[0];
  CertificateEntry entry;
  std::string error;
  const PeProblem problem = FindCertificateEntry(file, &entry, &error);
  // Strictness is asked only when the entry was found; otherwise strict stays false.
  const bool strict = problem == PeProblem::None && IsStrictCertificateTable(file, entry, &error);
  // A failed read is checked after both scans and wins over any PE or table error they reported.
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
  // ClearPeChecksum writes into this patch over the input rather than into the file; the patched
  // bytes are written only below.
  PatchedSource cleared(file);
  const bool pe = ClearPeChecksum(&cleared, &changed, &error);
  if (file.failed()) return CannotRead(path);
  if (!pe) return Fail(kNotPe, Narrow(path) + ": " + error);
  // An already-zero checksum leaves the file untouched; only a real change is written back.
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
      // The usage text follows the parser's message on the same stream.
      return Fail(kUsage, error + "\n" + kUsageText);
    case ArgumentsOutcome::kRun:
      break;
  }
  const std::wstring& command = args.command;
  if (command == L"sign") return SignFiles(args, kDevelopmentKeys);
  if (command == L"verify") return VerifyFiles(args);
  if (command == L"cert-table-size") return CertTableSize(args);
  if (command == L"zero-checksum") return ZeroChecksum(args);
  if (command == L"keygen") return KeyGen(args);
  if (command == L"pubkey") return PublicKey(args);
  // The parser accepts only commands from its table, so any command left here is keytable.
  return KeyTable(args);
}

}  // namespace

int RunKpxsign(const std::vector<std::wstring>& arguments) {
  // Every failure ends as a message and an exit status, this one included.
  try {
    return RunCommand(arguments);
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, from which bad_alloc derives; in the other order it would be
    // reported as an internal error.
    return Fail(kFileError, "out of memory: the file does not fit in this process's memory");
  } catch (const std::exception& failure) {
    return Fail(kFileError, std::string("internal error: ") + failure.what());
  } catch (...) {
    return Fail(kFileError, "internal error");
  }
}
