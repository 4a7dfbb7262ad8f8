/*
 * On POSIX the verdict rests on the streamed inspection alone: the path goes unused, and a failed
 * read yields an empty Inspection.
 */
#include "tools/kpxsign/inspect_file.h"

Inspection InspectFile(const std::wstring&, const ByteSource& file) {
  Inspection inspection = InspectSource(file);
  if (file.failed()) return Inspection{};
  inspection.verified = inspection.refusal == Refusal::kNone;
  return inspection;
}

Inspection InspectFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  return InspectFile(path, MemorySource(bytes));
}
