#include "tools/kpxsign/inspect_file.h"

#include "signature/signature_verifier.h"

Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  Inspection inspection = InspectBytes(bytes);
  inspection.verified = VerifyFileSignature(path.c_str());
  return inspection;
}
