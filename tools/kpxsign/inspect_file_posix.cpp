#include "tools/kpxsign/inspect_file.h"

Inspection InspectFile(const std::wstring&, const ByteSource& file) {
  Inspection inspection = InspectSource(file);
  if (file.failed()) return Inspection{};
  inspection.verified = VerifiedByAnswers(inspection);
  return inspection;
}

Inspection InspectFile(const std::wstring&, const std::vector<uint8_t>& bytes) {
  Inspection inspection = InspectBytes(bytes);
  inspection.verified = VerifyInspectedBytes(inspection, bytes);
  return inspection;
}
