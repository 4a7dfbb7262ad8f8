// What the program makes of a file: the block, the signed length, the digest
// and each key slot's answer, found with the program's own code; for a PE
// image also its certificate table, and whether the block sits in front of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"
#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/text_form.h"

struct Inspection {
  bool readable = false;  // the whole file could be read
  uint64_t fileSize = 0;
  bool found = false;     // a usable block was located
  SignatureBlock block;
  bool digestComplete = false;
  uint8_t digest[32] = {};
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
  // A PE image's certificate-table entry and where the table stands.
  bool pe = false;
  CertificateEntry certificate;
  TablePlacement placement = TablePlacement::None;
  std::string tableProblem;  // empty when the table holds one signature and nothing else
  // text-v1: the first signed byte a text file should not hold.
  NonTextByte nonText;
  // A text-v1 block over a PE image: refused whatever the slots answer.
  bool textV1OverPeImage = false;
  bool verified = false;  // the answer for the file, as the program would give it
  // The program's own verifier, run over the same file, answered otherwise
  // than the streamed digest and slot answers (Windows only).
  bool answersDisagree = false;
};

// Everything but `verified`, from the file's bytes read a piece at a time
// (memory stays bounded for any size). The caller checks file.failed():
// after a read error the inspection is void. The digest routines need the OS
// support library's digest runtime.
Inspection InspectSource(const ByteSource& file);
// The same over bytes in memory.
Inspection InspectBytes(const std::vector<uint8_t>& bytes);

// The verifier's decision over the bytes in memory: the located block's
// signed bytes checked the way the program checks them.
bool VerifyInspectedBytes(const Inspection& inspection, const std::vector<uint8_t>& bytes);

// The verifier's decision from an inspection's own digest and slot answers:
// the same as VerifyInspectedBytes without the bytes in memory.
bool VerifiedByAnswers(const Inspection& inspection);

// InspectSource of the open file plus the program's answer for the file,
// VerifiedByAnswers. On Windows, for a signed area of at most 64 MiB, also the
// verifier's own answer for `path` (read through the OS support library,
// initialised by the caller), which must agree. A read error leaves an
// unreadable inspection.
Inspection InspectFile(const std::wstring& path, const ByteSource& file);
// The same over bytes in memory (elsewhere than Windows: VerifyInspectedBytes).
Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// A human-readable report, one fact a line.
std::string DescribeInspection(const Inspection& inspection);
