// The one builder of PE headers for the tests and benchmarks: writes the
// fields at the offsets signature/pe_layout.h names, over bytes the caller
// has filled as the case needs (a test of the readers wants the other bytes
// to be whatever it chose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "signature/pe_layout.h"

inline void PutLittleEndian(std::vector<uint8_t>* bytes, size_t offset, uint32_t value, int width) {
  for (int i = 0; i < width; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// "MZ" and the PE header offset: all the digest rule reads. The bytes must
// reach past the offset field (kDosHeaderSize).
inline void WriteDosHeader(std::vector<uint8_t>* bytes, uint32_t peHeader) {
  (*bytes)[0] = 'M';
  (*bytes)[1] = 'Z';
  PutLittleEndian(bytes, kPeHeaderOffsetField, peHeader, 4);
}

// The fields a header of the test holds; a field left at 0 is not written
// (the bytes keep what the caller put there), so a short file takes only the
// fields that fit.
struct PeHeaderFields {
  uint32_t peHeader = 0x80;
  uint16_t machine = 0x014C;      // written whenever the COFF header fits
  uint16_t magic = 0;             // selects the layout of the directory count
  uint16_t optionalHeaderSize = 0;
  uint32_t directoryCount = 0;
  uint32_t checksum = 0;
  uint32_t tableOffset = 0;       // the certificate-table entry, where the machine puts it
  uint32_t tableSize = 0;
};

inline void WritePeHeaders(std::vector<uint8_t>* bytes, const PeHeaderFields& f) {
  WriteDosHeader(bytes, f.peHeader);
  const size_t h = f.peHeader;
  PutLittleEndian(bytes, h, kPeSignature, kPeSignatureSize);
  if (h + kMachineFromPe + 2 <= bytes->size()) PutLittleEndian(bytes, h + kMachineFromPe, f.machine, 2);
  if (f.optionalHeaderSize) PutLittleEndian(bytes, h + kOptionalHeaderSizeFromPe, f.optionalHeaderSize, 2);
  if (f.magic) PutLittleEndian(bytes, h + kOptionalHeaderFromPe, f.magic, 2);
  if (f.checksum) PutLittleEndian(bytes, h + kPeChecksumFromPe, f.checksum, kPeChecksumSize);
  if (f.directoryCount) {
    const OptionalHeaderLayout& layout = f.magic == kPe32PlusLayout.magic ? kPe32PlusLayout : kPe32Layout;
    PutLittleEndian(bytes, h + kOptionalHeaderFromPe + layout.directoryCountOffset, f.directoryCount, 4);
  }
  const size_t entry = h + CertificateEntryFromPe(f.machine);
  if (f.tableOffset) PutLittleEndian(bytes, entry, f.tableOffset, 4);
  if (f.tableSize) PutLittleEndian(bytes, entry + 4, f.tableSize, 4);
}
