// What the program makes of a file: the block, the signed length, the digest
// and each key slot's answer, found with the program's own code; for a PE
// image also its certificate table, and whether the block sits in front of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"
#include "signature/verdict.h"
#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/text_form.h"

struct Inspection {
  bool readable = false;  // the whole file could be read
  uint64_t fileSize = 0;
  bool found = false;     // a usable block was located
  SignatureBlock block;
  SignedAreaReading reading;  // the first bytes and the digest of the signed area
  Refusal refusal = Refusal::kNoKeyAccepts;  // the verdict on the block, as the program gives it
  struct SlotAnswer {
    KeySlot slot;
    bool accepted;
    bool developmentKey;  // the slot holds the public half of a development key
  };
  std::vector<SlotAnswer> answers;  // the kind's trial order, up to the first acceptance
  // A binary-v1 block directly behind the binary-v2 block: the program does
  // not check it, so it is checked here on its own.
  bool secondBlock = false;
  std::vector<SlotAnswer> secondAnswers;
  Refusal secondRefusal = Refusal::kNoKeyAccepts;  // the verdict on it, kept as given
  // A PE image's certificate-table entry and where the table stands.
  bool pe = false;
  CertificateEntry certificate;
  TablePlacement placement = TablePlacement::None;
  std::string tableProblem;  // empty when the table holds one signature and nothing else
  // text-v1: the first signed byte a text file should not hold.
  NonTextByte nonText;
  bool verified = false;  // the answer for the file: no refusal, and no disagreement
  // The program's own verifier, run over the same file, answered otherwise
  // than the streamed digest and slot answers (Windows only).
  bool answersDisagree = false;
};

// Everything but `verified`, from the file's bytes read a piece at a time
// (memory stays bounded for any size): the verdict is JudgeSignature's over
// the streamed digest. The caller checks file.failed(): after a read error
// the inspection is void. The digest routines need the OS support library's
// digest runtime.
Inspection InspectSource(const ByteSource& file);
// The same over bytes in memory.
Inspection InspectBytes(const std::vector<uint8_t>& bytes);

// InspectSource of the open file with `verified` set from its verdict. On
// Windows, for a signed area of at most 64 MiB, also the verifier's own
// answer for `path` (read through the OS support library, initialised by the
// caller, over the mapped or copied bytes), which must agree. A read error
// leaves an unreadable inspection.
Inspection InspectFile(const std::wstring& path, const ByteSource& file);
// The same over bytes in memory.
Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// A human-readable report, one fact a line.
std::string DescribeInspection(const Inspection& inspection);
// The same as one JSON object (the fields are in docs/kpxsign.1), with the path
// and the exit status verify gives the file; `failure`, when not empty, is
// the reason a file could not be judged at all (missing, too large).
std::string InspectionJson(const std::string& path, int status, const Inspection& inspection,
                           const std::string& failure = "");

// Pieces of the report. Where the block (and a binary-v1 block behind it)
// ends; whether the certificate table follows it after at most 7 zero bytes.
uint64_t BlockEnd(const Inspection& inspection);
bool BlockInFrontOfTable(const Inspection& inspection);
// The hints, warnings and refusals, one line each, before the result.
std::vector<std::string> InspectionNotes(const Inspection& inspection);
// The line that says only a development key accepts the file, or empty.
std::string DevelopmentKeyNote(const Inspection& inspection);
// Lower-case hex.
std::string HexOf(const uint8_t* bytes, size_t length);
