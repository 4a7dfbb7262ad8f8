#include "tools/kpxsign/inspect_file.h"

Inspection InspectFile(const std::wstring&, const std::vector<uint8_t>& bytes) {
  Inspection inspection = InspectBytes(bytes);
  inspection.verified = VerifyInspectedBytes(inspection, bytes);
  return inspection;
}
