#include "tools/kpxsign/kpxsign_file_commands.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/inspect_file.h"
#include "tools/kpxsign/kpxsign_status.h"
#include "tools/kpxsign/kpxsign_usage.h"
#include "tools/kpxsign/ordered_work.h"
#include "tools/kpxsign/progress.h"
#include "tools/kpxsign/sign_file.h"
#include "tools/kpxsign/signing_keys.h"

namespace {

using Arguments = KpxsignArguments;

// How a run reports: --json, --quiet, and the progress line.
struct Reporting {
  bool json;
  bool quiet;
  bool progress;  // standard error is a terminal and --quiet was not given
};

Reporting ReportingOf(const Arguments& args) {
  const bool quiet = args.options.count(L"quiet") != 0;
  return {args.options.count(L"json") != 0, quiet, !quiet && StandardErrorIsTerminal()};
}

// --jobs N (1 to 256), or one worker per processor. False when N is no such number.
bool WorkersOf(const Arguments& args, unsigned* workers) {
  auto jobs = args.options.find(L"jobs");
  if (jobs == args.options.end()) {
    *workers = DefaultWorkers();
    return true;
  }
  const std::string text = Narrow(jobs->second);
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *workers = static_cast<unsigned>(std::stoul(text));
  return *workers >= 1 && *workers <= 256;
}

// Each of a run's lines goes out at once, so that standard output and
// standard error keep the files' order between them.
void Print(std::FILE* stream, const std::string& text) {
  fputs(text.c_str(), stream);
  fflush(stream);
}

// The first failing file's status, in the order the files were given.
template <typename Results>
int FirstFailure(const Results& results) {
  for (const auto& result : results)
    if (result.status != kOk) return result.status;
  return kOk;
}

// The options of sign that do not depend on the files, checked before any is touched.
int CheckSignOptions(const Arguments& args, SignPlan* plan) {
  auto form = args.options.find(L"form");
  if (form == args.options.end() || !ParseSignatureForms(Narrow(form->second), &plan->kinds) ||
      args.positionals.empty())
    return Fail(kUsage, std::string("sign needs --form and one FILE or more\n") + kUsageText);
  if (args.positionals.size() > 1 && args.options.count(L"out"))
    return Fail(kUsage, "--out goes with one FILE only");
  std::set<std::wstring> seen;
  for (const std::wstring& file : args.positionals)
    if (!seen.insert(file).second) return Fail(kUsage, Narrow(file) + " is given twice");
  if (plan->kinds.size() != 2 && (args.options.count(L"v1-key") || args.options.count(L"v1-dev-slot")))
    return Fail(kUsage, "--v1-key and --v1-dev-slot go with --form binary-v2+binary-v1 only");
  auto tableSize = args.options.find(L"cert-table-size");
  if (tableSize != args.options.end()) {
    std::string error;
    if (!ParseReservedTableSize(Narrow(tableSize->second), &plan->reservedTableSize, &error))
      return Fail(kUsage, error);
    for (SignatureKind kind : plan->kinds)
      if (kind != SignatureKind::BinaryV1 && kind != SignatureKind::BinaryV2)
        return Fail(kUsage, "--cert-table-size goes with the binary forms only");
  }
  return kOk;
}

// One plan per worker: the same keys, each token key through a session of
// its own. Fewer than `workers` when the module takes one thread only or the
// token opens no more sessions, which is said once.
std::vector<SignPlan> WorkerPlans(const SignPlan& plan, TokenAccess* tokens, unsigned workers) {
  std::vector<SignPlan> plans = {plan};
  if (plan.signers.empty()) {
    plans.resize(workers, plan);
    return plans;
  }
  if (workers > 1 && !tokens->Threads()) {
    Print(stderr, "kpxsign: the PKCS#11 module cannot be called from several threads (CKR_CANT_LOCK): signing "
                  "with one worker\n");
    return plans;
  }
  std::string error;
  while (plans.size() < workers) {
    SignPlan another = plan;
    for (const DigestSigner*& signer : another.signers)
      if (!(signer = tokens->ForAnotherThread(signer, &error))) break;
    if (!error.empty()) {
      Print(stderr, "kpxsign: " + error + ": signing with " + std::to_string(plans.size()) + " worker(s)\n");
      break;
    }
    plans.push_back(another);
  }
  return plans;
}

// Every signed copy's data on the disk before the first one replaces its
// original; a file whose copy cannot be put in place fails.
void PutInPlace(std::vector<SignedFile>* results) {
  std::vector<const StagedReplacement*> staged;
  std::vector<SignedFile*> stagedFiles;
  for (SignedFile& result : *results)
    if (result.status == kOk) {
      staged.push_back(&result.staged);
      stagedFiles.push_back(&result);
    }
  std::vector<std::string> placeErrors;
  CommitReplacements(staged, &placeErrors);
  for (size_t i = 0; i < stagedFiles.size(); ++i) {
    if (placeErrors[i].empty()) continue;
    stagedFiles[i]->status = kFileError;
    stagedFiles[i]->message = stagedFiles[i]->path + ": " + placeErrors[i];
  }
}

}  // namespace

int SignFiles(const Arguments& args, bool developmentKeys) {
  SignPlan plan;
  if (const int status = CheckSignOptions(args, &plan)) return status;
  unsigned workers = 0;
  if (!WorkersOf(args, &workers)) return Fail(kUsage, "--jobs takes a number from 1 to 256");
  std::string error;
  TokenAccess tokens;
  switch (LoadSigningKeys(args, developmentKeys, &plan, &tokens, &error)) {
    case KeysOutcome::kLoaded:
      break;
    case KeysOutcome::kUsage:
      return Fail(kUsage, error);
    case KeysOutcome::kKey:
      return Fail(kKeyError, error);
  }
  plan.allowMd5 = args.options.count(L"allow-md5") != 0;
  if (plan.kinds.size() == 2) Print(stderr, std::string("kpxsign: ") + kBinaryPairMd5Warning + "\n");
  const std::vector<std::wstring>& inputs = args.positionals;
  auto out = args.options.find(L"out");
  const std::vector<SignPlan> plans =
      WorkerPlans(plan, &tokens, std::min<unsigned>(workers, static_cast<unsigned>(inputs.size())));
  const Reporting reporting = ReportingOf(args);
  Progress progress(reporting.progress, inputs.size());
  std::vector<SignedFile> results(inputs.size());
  progress.Draw();
  RunInOrder(
      inputs.size(), static_cast<unsigned>(plans.size()),
      [&](size_t index, unsigned worker) {
        progress.Started(Narrow(inputs[index]));
        const std::wstring& output = out == args.options.end() ? inputs[index] : out->second;
        results[index] = SignFile(plans[worker], inputs[index], output);
        progress.Finished(results[index].signedBytes);
      },
      [&](size_t) { progress.Draw(); }, [&] { progress.Draw(); });
  progress.Clear();
  PutInPlace(&results);
  const std::string formName = Narrow(args.options.at(L"form"));
  size_t failed = 0;
  for (const SignedFile& result : results) {
    failed += result.status != kOk;
    if (reporting.json) Print(stdout, SignedFileJson(result, plan, formName) + "\n");
    else if (result.status != kOk) Print(stderr, "kpxsign: " + result.message + "\n");
    else if (!reporting.quiet) Print(stdout, SignedFileLines(result, plan, formName));
  }
  if (results.size() > 1 && !reporting.json)
    Print(stdout, std::to_string(results.size() - failed) + " signed, " + std::to_string(failed) + " failed\n");
  return FirstFailure(results);
}

namespace {

struct VerifiedFile {
  int status = kOk;
  std::string message;  // a file verify could not judge: missing or too large
  Inspection inspection;
};

VerifiedFile VerifyFile(const std::wstring& path) {
  VerifiedFile result;
  if (!FileExists(path)) return {kFileError, "no such file: " + Narrow(path), {}};
  InputFile file;
  uint64_t size = 0;
  const ReadResult read = file.Open(path, &size);
  // The program does not verify a file that large.
  if (read == ReadResult::kTooLarge) return {kNotVerified, TooLarge(path, size), {}};
  result.inspection = read == ReadResult::kRead ? InspectFile(path, file) : Inspection{};
  result.status = result.inspection.verified ? kOk : kNotVerified;
  return result;
}

VerifiedFile VerifyFileSafely(const std::wstring& path) {
  try {
    return VerifyFile(path);
  } catch (const std::bad_alloc&) {
    return {kFileError, "out of memory: the file does not fit in this process's memory", {}};
  } catch (const std::exception& failure) {
    return {kFileError, std::string("internal error: ") + failure.what(), {}};
  }
}

}  // namespace

int VerifyFiles(const Arguments& args) {
  const std::vector<std::wstring>& paths = args.positionals;
  if (paths.empty()) return Fail(kUsage, std::string("verify needs one FILE or more\n") + kUsageText);
  unsigned workers = 0;
  if (!WorkersOf(args, &workers)) return Fail(kUsage, "--jobs takes a number from 1 to 256");
  const Reporting reporting = ReportingOf(args);
  Progress progress(reporting.progress, paths.size());
  std::vector<VerifiedFile> results(paths.size());
  size_t verified = 0;
  progress.Draw();
  RunInOrder(
      paths.size(), workers,
      [&](size_t index, unsigned) {
        progress.Started(Narrow(paths[index]));
        results[index] = VerifyFileSafely(paths[index]);
        progress.Finished(results[index].inspection.fileSize);
      },
      [&](size_t index) {
        progress.Clear();
        const VerifiedFile& result = results[index];
        const std::string path = Narrow(paths[index]);
        verified += result.status == kOk;
        if (reporting.json)
          Print(stdout, InspectionJson(path, result.status, result.inspection, result.message) + "\n");
        else if (!result.message.empty())
          Print(stderr, "kpxsign: " + result.message + "\n");
        else if (!reporting.quiet || result.status != kOk)
          Print(stdout, "file: " + path + "\n" + DescribeInspection(result.inspection));
        results[index].inspection = Inspection{};  // done with: memory stays flat over many files
        progress.Draw();
      },
      [&] { progress.Draw(); });
  progress.Clear();
  if (paths.size() > 1 && !reporting.json)
    Print(stdout, std::to_string(verified) + " verified, " + std::to_string(paths.size() - verified) +
                      " not verified\n");
  return FirstFailure(results);
}
