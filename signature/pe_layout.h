// The parts of a PE image's layout that the signature formats read: where the
// PE header is, which machines make a PE32+ image, where the certificate-table
// entry and the CheckSum field lie. Every reader of these (the block locator,
// the digests, the signing tool) takes them from here.
#pragma once

#include <cstdint>
#include <cstring>

// An image starts with a DOS header of this size whose first two bytes are "MZ".
constexpr uint32_t kDosHeaderSize = 0x40;
// Whether the first min(2, length) bytes at `head` are "MZ": the one test of
// "begins like a PE image" that every reader makes.
constexpr bool BeginsWithMz(const uint8_t* head, uint64_t length) {
  return length >= 2 && head[0] == 'M' && head[1] == 'Z';
}

// The 32-bit little-endian offset of the PE header ("PE\0\0") from the file's start.
constexpr uint32_t kPeHeaderOffsetField = 0x3C;
constexpr uint32_t kPeSignature = 0x4550;
constexpr uint32_t kPeSignatureSize = 4;
// The COFF file header follows the signature; the optional header follows it.
constexpr uint32_t kCoffHeaderSize = 20;
// The COFF header's Machine and SizeOfOptionalHeader fields, from the PE header.
constexpr uint32_t kMachineFromPe = kPeSignatureSize;
constexpr uint32_t kOptionalHeaderSizeFromPe = kPeSignatureSize + 16;
constexpr uint32_t kOptionalHeaderFromPe = kPeSignatureSize + kCoffHeaderSize;
// The CheckSum field, from the PE header, in both layouts.
constexpr uint32_t kPeChecksumFromPe = 88;
constexpr uint32_t kPeChecksumSize = 4;
// Index of the certificate table among the data directories; its entry is a
// 32-bit file offset, then a 32-bit size.
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint32_t kCertificateEntrySize = 8;
// The certificate table starts 8-aligned, so a signed area that ends in front
// of it is followed by at most kCertificateTableAlignment - 1 zero bytes.
constexpr uint32_t kCertificateTableAlignment = 8;

// The optional header's fields that matter here, by layout, from its start.
struct OptionalHeaderLayout {
  uint16_t magic;
  uint32_t directoryCountOffset;  // NumberOfRvaAndSizes
  uint32_t certificateEntryOffset;
};
constexpr OptionalHeaderLayout kPe32Layout = {0x10B, 92, 128};
constexpr OptionalHeaderLayout kPe32PlusLayout = {0x20B, 108, 144};

// The machines whose images the program takes for PE32+ (by the machine field
// alone: it never looks at the optional header's magic).
constexpr bool IsPe32PlusMachine(uint16_t machine) {
  return machine == 0x8664 || machine == 0x0200 || machine == 0x0284;
}

constexpr const OptionalHeaderLayout& LayoutForMachine(uint16_t machine) {
  return IsPe32PlusMachine(machine) ? kPe32PlusLayout : kPe32Layout;
}

// The certificate-table entry (offset, then size) from the PE header.
constexpr uint32_t CertificateEntryFromPe(uint16_t machine) {
  return kOptionalHeaderFromPe + LayoutForMachine(machine).certificateEntryOffset;
}

// The digest rule for the SHA-256 forms. A file is taken for a PE image when
// it is at least this long, begins with "MZ", and its PE header offset H is at
// most length - kPeMinLength; its CheckSum field, at H + 88, is then digested
// as zeros. Only the first kPeRuleHeadSize bytes and the length decide.
constexpr uint64_t kPeMinLength = 248;
constexpr uint32_t kPeRuleHeadSize = kDosHeaderSize;

inline bool PeChecksumOffsetOf(const uint8_t (&head)[kPeRuleHeadSize], uint64_t length, uint64_t* offset) {
  if (length < kPeMinLength || !BeginsWithMz(head, length)) return false;
  uint32_t header;
  std::memcpy(&header, head + kPeHeaderOffsetField, sizeof header);
  if (length - kPeMinLength < header) return false;
  *offset = static_cast<uint64_t>(header) + kPeChecksumFromPe;
  return true;
}
