// kpxsign verify's whole explanation over arbitrary file bytes: the
// inspection, the program's verdict and the report. The report must say what
// the locator and the check say: the block and its signed length when there
// is one, "block: none" when there is none, "result: verified" exactly when
// the file verifies, the refusal of a text-v1 block over a PE image, and only
// whole lines.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check_posix.h"
#include "signature/block_locator.h"
#include "signature/byte_source.h"
#include "tools/kpxsign/inspect_file.h"

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  Inspection inspection = InspectFile(L"fuzz-input", bytes);
  const std::string report = DescribeInspection(inspection);

  MemorySource fileBytes(bytes);

  SourceFile file(fileBytes);
  SignatureBlock block;
  const bool found = FindSignatureBlock(file, &block) == TrailerSearch::Found;
  FUZZ_CHECK(inspection.readable && inspection.fileSize == size);
  FUZZ_CHECK(inspection.found == found);
  FUZZ_CHECK(!report.empty() && report.back() == '\n');
  FUZZ_CHECK(Contains(report, "\n\n") == false);
  if (!found) {
    FUZZ_CHECK(report.rfind("block: none", 0) == 0);
    FUZZ_CHECK(!inspection.verified);
    FUZZ_CHECK(!Contains(report, "result: verified"));
    return 0;
  }
  FUZZ_CHECK(inspection.block.kind == block.kind && inspection.block.SignedLength == block.SignedLength);
  FUZZ_CHECK(block.SignedLength < size);
  FUZZ_CHECK(Contains(report, "\nsigned length: " + std::to_string(block.SignedLength) + " bytes\n"));
  // The verdict is the last slot's answer over a complete digest, except for
  // a text-v1 block over a file that begins with "MZ", and the report says it.
  const bool textV1OverPe = block.kind == SignatureKind::TextV1 && block.SignedLength >= 2 && bytes[0] == 'M' &&
                            bytes[1] == 'Z';
  const bool accepted = inspection.reading.digestComputed && !inspection.answers.empty() &&
                        inspection.answers.back().accepted;
  FUZZ_CHECK(inspection.verified == (accepted && !textV1OverPe));
  FUZZ_CHECK(Contains(report, "\nrefused: text-v1 over a PE image") == textV1OverPe);
  FUZZ_CHECK(Contains(report, "\nresult: verified\n") == inspection.verified);
  FUZZ_CHECK(Contains(report, "\nresult: NOT verified") == !inspection.verified);
  for (size_t i = 0; i + 1 < inspection.answers.size(); ++i) FUZZ_CHECK(!inspection.answers[i].accepted);
  if (inspection.secondBlock) FUZZ_CHECK(block.kind == SignatureKind::BinaryV2);
  return 0;
}
