#include "tools/kpxsign/inspect_file.h"

#include <mutex>

#include "signature/signature_verifier_win.h"

namespace {

// Up to this many signed bytes the streamed answer is also held against the
// program's own verifier, which maps or copies the whole signed area as
// Enlist32.exe does; a disagreement is reported and ends as not verified.
// Beyond it the streamed answer stands alone, so memory stays bounded for any
// file size.
constexpr uint64_t kProgramCheckLimit = 64ull << 20;

// The program's verifier runs on one thread in the program; verify's workers
// take turns with it.
std::mutex programVerifier;

}  // namespace

Inspection InspectFile(const std::wstring& path, const ByteSource& file) {
  Inspection inspection = InspectSource(file);
  if (file.failed()) return Inspection{};
  const bool streamed = inspection.refusal == Refusal::kNone;
  inspection.verified = streamed;
  if (inspection.block.SignedLength <= kProgramCheckLimit) {
    const std::lock_guard<std::mutex> turn(programVerifier);
    const bool program = VerifyFileSignature(path.c_str());
    inspection.verified = streamed && program;
    inspection.answersDisagree = streamed != program;
  }
  return inspection;
}

Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  return InspectFile(path, MemorySource(bytes));
}
