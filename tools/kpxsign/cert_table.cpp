/*
 * Locates, validates and edits the certificate-table entry in a PE image's data directories.
 * FindCertificateEntry is the gate: it checks the MZ and PE headers, picks the optional-header
 * layout from the machine field and insists the magic agrees, then records where the entry and the
 * checksum field sit. WriteCertificateEntry and ClearPeChecksum patch those recorded offsets
 * through a PatchedSource. PlaceCertificateTable and IsStrictCertificateTable judge a table
 * against the file's end, the strict check also walking the WIN_CERTIFICATE header and the DER
 * length of its PKCS#7 data.
 */
#include "tools/kpxsign/cert_table.h"

#include <cstdio>

#include "signature/pe_layout.h"

namespace {

// Little-endian fields; 0 when they cannot be read (the callers check the
// bounds first, and the source reports a read error itself).
uint32_t UintAt(const ByteSource& file, uint64_t offset, size_t size) {
  // Zeroed first, so a 1- or 2-byte read leaves the upper bytes 0 and a failed read yields 0.
  uint8_t bytes[4] = {};
  if (!file.ReadAt(offset, bytes, size)) return 0;
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
uint32_t ByteAt(const ByteSource& file, uint64_t offset) { return UintAt(file, offset, 1); }
uint32_t Uint16At(const ByteSource& file, uint64_t offset) { return UintAt(file, offset, 2); }
uint32_t Uint32At(const ByteSource& file, uint64_t offset) { return UintAt(file, offset, 4); }

Bytes LittleEndian(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

// "0x" plus at most eight hex digits and the terminator fits in 16 chars.
std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

PeProblem FindCertificateEntry(const ByteSource& file, CertificateEntry* entry, std::string* error) {
  uint8_t head[2] = {};
  // The size check against the DOS header comes first, so the 0x3C field read below is always
  // inside the file.
  if (file.Size() < kDosHeaderSize || !file.ReadAt(0, head, 2) || !BeginsWithMz(head, 2)) {
    *error = "not a PE image (no MZ header)";
    return PeProblem::NotPe;
  }
  // A 32-bit field widened to 64 bits, so the sums below cannot wrap.
  const uint64_t pe = Uint32At(file, kPeHeaderOffsetField);
  const uint64_t optional = pe + kOptionalHeaderFromPe;
  // A failed signature read gives 0, which is not the signature, so a header cut short is also
  // NotPe.
  if (optional + sizeof(OptionalHeaderLayout::magic) > file.Size() || Uint32At(file, pe) != kPeSignature) {
    *error = "not a PE image (no PE header where offset 0x3C points)";
    return PeProblem::NotPe;
  }
  // The locator decides the layout by machine alone; the image must agree.
  const uint16_t machine = static_cast<uint16_t>(Uint16At(file, pe + kMachineFromPe));
  const OptionalHeaderLayout& layout = LayoutForMachine(machine);
  // Because the layout comes from the machine alone, an x64 image with a PE32 magic (0x10B against
  // 0x20B) is refused, not read at the PE32 offset.
  const uint32_t magic = Uint16At(file, optional);
  if (magic != layout.magic) {
    *error = "the optional header (magic " + Hex(magic) + ") does not match machine " + Hex(machine) +
             ": the program would read the certificate-table entry from other bytes";
    return PeProblem::BadLayout;
  }
  const uint32_t optionalSize = Uint16At(file, pe + kOptionalHeaderSizeFromPe);
  const uint64_t entryOffset = optional + layout.certificateEntryOffset;
  // Three conditions: the declared optional-header size must reach past the 8-byte entry, the
  // entry must lie inside the file, and the directory count must exceed the certificate
  // directory's index.
  if (optionalSize < layout.certificateEntryOffset + kCertificateEntrySize ||
      entryOffset + kCertificateEntrySize > file.Size() ||
      Uint32At(file, optional + layout.directoryCountOffset) <= kCertificateDirectory) {
    *error = "the optional header has no certificate-table entry";
    return PeProblem::BadLayout;
  }
  entry->entryOffset = static_cast<uint32_t>(entryOffset);
  entry->pe32Plus = IsPe32PlusMachine(machine);
  // The entry holds the table's file offset, then its size, 4 bytes each.
  entry->tableOffset = Uint32At(file, entryOffset);
  entry->tableSize = Uint32At(file, entryOffset + sizeof(entry->tableOffset));
  entry->checksumOffset = pe + kPeChecksumFromPe;
  entry->checksum = Uint32At(file, entry->checksumOffset);
  return PeProblem::None;
}

uint32_t TableAlignmentPadding(uint64_t length) {
  // The outer modulo turns a full 8 into 0. Example: length 0x403 gives 8 - 3 = 5; length 0x400
  // gives 8 % 8 = 0.
  return static_cast<uint32_t>((kCertificateTableAlignment - length % kCertificateTableAlignment) %
                               kCertificateTableAlignment);
}

bool ParseReservedTableSize(const std::string& text, uint32_t* size, std::string* error) {
  uint64_t value = 0;
  // At most 12 digits keeps value below 10^12, so the loop cannot overflow before the range check.
  bool digits = !text.empty() && text.size() <= 12;
  for (char c : text) {
    if (c < '0' || c > '9') digits = false;
    // Once a non-digit is seen, accumulation stops, and the text is rejected below.
    if (digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!digits) {
    *error = "the certificate-table size \"" + text + "\" is not a decimal number";
    return false;
  }
  // Zero is rejected here; together with the multiple-of-8 rule this makes 8 the smallest size
  // accepted.
  if (value == 0 || value > kMaxCertificateTableSize) {
    *error = "the certificate-table size " + text + " is outside 8 to 2147483648 bytes";
    return false;
  }
  if (value % kCertificateTableAlignment != 0) {
    *error = "the certificate-table size " + text + " is not a multiple of 8";
    return false;
  }
  *size = static_cast<uint32_t>(value);
  return true;
}

void WriteCertificateEntry(PatchedSource* file, const CertificateEntry& entry, uint32_t tableOffset,
                           uint32_t tableSize) {
  // Eight bytes: the offset, then the size, both little-endian, written over the entry in one
  // patch.
  Bytes fields = LittleEndian(tableOffset);
  const Bytes size = LittleEndian(tableSize);
  fields.insert(fields.end(), size.begin(), size.end());
  file->Patch(entry.entryOffset, fields);
}

bool ClearPeChecksum(PatchedSource* file, bool* changed, std::string* error) {
  CertificateEntry entry;
  // The entry is found again on the patched file, so earlier patches are taken into account.
  if (FindCertificateEntry(*file, &entry, error) != PeProblem::None) return false;
  *changed = entry.checksum != 0;
  // The field is written even when already 0; *changed alone tells whether anything differed.
  file->Patch(entry.checksumOffset, LittleEndian(0));
  return true;
}

TablePlacement PlaceCertificateTable(const CertificateEntry& entry, uint64_t fileSize) {
  // The Reserved test precedes EndsFile; offset equal to the file size with size 0 matches neither
  // and falls to Elsewhere.
  if (entry.tableOffset == 0 && entry.tableSize == 0) return TablePlacement::None;
  if (entry.tableOffset == fileSize && entry.tableSize != 0) return TablePlacement::Reserved;
  // Summed in 64 bits so offset + size cannot wrap. Example: offset 80, size 20, file 100 gives
  // EndsFile; 80 + 16 leaves bytes after and gives Elsewhere.
  if (entry.tableSize != 0 && static_cast<uint64_t>(entry.tableOffset) + entry.tableSize == fileSize)
    return TablePlacement::EndsFile;
  return TablePlacement::Elsewhere;
}

const char* DescribePlacement(TablePlacement placement) {
  switch (placement) {
    case TablePlacement::None:
      return "none";
    case TablePlacement::EndsFile:
      return "ends the file";
    case TablePlacement::Reserved:
      return "reserved in the header, not yet in the file";
    case TablePlacement::Elsewhere:
      // Elsewhere, and any value outside the enum, get the text after the switch.
      break;
  }
  return "does not end the file (overlapping, cut short or followed by other bytes)";
}

bool IsStrictCertificateTable(const ByteSource& file, const CertificateEntry& entry, std::string* problem) {
  const uint64_t fileSize = file.Size();
  if (PlaceCertificateTable(entry, fileSize) != TablePlacement::EndsFile) {
    *problem = "no certificate table at the end of the file";
    return false;
  }
  const uint64_t start = entry.tableOffset;
  // At least the 8-byte WIN_CERTIFICATE header plus 4 bytes, so the DER tag and length bytes read
  // below lie inside the table.
  if (entry.tableSize < 8 + 4) {
    *problem = "the certificate table is too short for one signature";
    return false;
  }
  const uint32_t length = Uint32At(file, start);
  // Revision 0x0200 (2.0) and type 0x0002 (PKCS#7 signed data), each little-endian.
  if (Uint16At(file, start + 4) != 0x0200 || Uint16At(file, start + 6) != 0x0002) {
    *problem = "the certificate table does not start with a PKCS#7 WIN_CERTIFICATE of revision 2.0";
    return false;
  }
  // The first entry must span the whole table, so a second entry or trailing bytes fail here.
  if (length != entry.tableSize) {
    *problem = "the first WIN_CERTIFICATE holds " + std::to_string(length) + " of the table's " +
               std::to_string(entry.tableSize) + " bytes (a second entry, or bytes after the signature)";
    return false;
  }
  // The PKCS#7 data is one DER SEQUENCE; its length says where it ends.
  const uint64_t der = start + 8;
  uint64_t derLength = 0;
  const uint8_t first = ByteAt(file, der + 1);
  uint32_t header = 2;
  if (ByteAt(file, der) != 0x30) {
    *problem = "the signature in the certificate table is not a DER SEQUENCE";
    return false;
  }
  // A short-form length is the byte itself; a long form gives in its low 7 bits the count (1 to 4)
  // of big-endian length bytes that follow.
  if (first < 0x80) {
    derLength = first;
  } else {
    const uint32_t count = first & 0x7F;
    if (count == 0 || count > 4 || der + 2 + count > fileSize) {
      *problem = "the signature in the certificate table has an unreadable length";
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) derLength = derLength << 8 | ByteAt(file, der + 2 + i);
    header += count;
  }
  // Example: a 1432-byte table whose SEQUENCE is 0x30 0x82 0x05 0x8A has header 4 and length 1418,
  // so end is start + 8 + 1422, leaving 2 bytes of alignment.
  const uint64_t end = der + header + derLength;
  if (end > fileSize) {
    *problem = "the signature runs past the end of the certificate table";
    return false;
  }
  // Since the table ends the file, fileSize is start + tableSize; 8 or more bytes left over cannot
  // be alignment.
  if (fileSize - end >= kCertificateTableAlignment) {
    *problem = std::to_string(fileSize - end) + " bytes follow the signature inside its WIN_CERTIFICATE";
    return false;
  }
  // Every leftover alignment byte must be zero.
  for (uint64_t i = end; i < fileSize; ++i) {
    if (ByteAt(file, i) != 0) {
      *problem = "non-zero bytes follow the signature inside its WIN_CERTIFICATE";
      return false;
    }
  }
  return true;
}
