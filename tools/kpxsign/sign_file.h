// One file of a sign run: read, signed as the plan says and written beside
// itself, ready to be put in place with the run's other files
// (CommitReplacements); and what the run reports about it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/sign_plan.h"

struct SignedFile {
  int status = 0;                  // the exit status this file gives (kOk when signed)
  std::string message;             // why it failed, as "kpxsign: " prints it
  std::string path;                // the output, for messages
  uint64_t signedBytes = 0;        // the original's size: what the first block signs
  uint64_t tableOffset = 0;        // where a reserved certificate table begins
  std::vector<Bytes> digests;      // the digest each block signed, in the plan's order
  StagedReplacement staged;        // the signed copy, while status is kOk
};

// Opens `input`, signs it with `plan` and stages the result at `output`.
// Never throws: running out of memory is a failure of this file.
SignedFile SignFile(const SignPlan& plan, const std::wstring& input, const std::wstring& output);

// Opens an input file; kOk, or the failure's status with *message.
int OpenInputFile(const std::wstring& path, InputFile* file, std::string* message);
// The message for a file beyond kMaxFileBytes.
std::string TooLarge(const std::wstring& path, uint64_t size);

// What sign prints for a signed file: its line and the reservation's lines.
std::string SignedFileLines(const SignedFile& file, const SignPlan& plan, const std::string& formName);
// The same as one JSON object (docs/kpxsign.1, "--json").
std::string SignedFileJson(const SignedFile& file, const SignPlan& plan, const std::string& formName);
