#include "tools/kpxsign/inspect_file.h"

#include "signature/signature_verifier.h"

Inspection InspectFile(const std::wstring& path, const ByteSource& file) {
  Inspection inspection = InspectSource(file);
  if (file.failed()) return Inspection{};
  inspection.verified = VerifyFileSignature(path.c_str());
  return inspection;
}

Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  return InspectFile(path, MemorySource(bytes));
}
