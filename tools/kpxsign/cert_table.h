// The certificate-table entry of a PE image's data directories: finding it the
// way the block locator reads it, reserving a table before our block is
// signed, and reading back the table an Authenticode signer wrote.
// Pure over the bytes of a source; the command line does the I/O.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "signature/pe_layout.h"
#include "tools/kpxsign/patched_source.h"

// The largest table a reservation may name (2 GiB).
constexpr uint64_t kMaxCertificateTableSize = 0x80000000ull;

enum class PeProblem {
  None,
  NotPe,        // no MZ header, no PE signature, or a header cut short
  BadLayout,    // a PE image whose certificate entry the program would read elsewhere, or that has none
};

struct CertificateEntry {
  uint32_t entryOffset = 0;  // file offset of the directory entry (table offset, then size)
  bool pe32Plus = false;
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  uint64_t checksumOffset = 0;  // file offset of the PE checksum field
  uint32_t checksum = 0;
};

// Finds the entry where the block locator reads it: at H + 152, or H + 168 for
// the machines the locator takes as PE32+ (H: the PE header offset at 0x3C).
// Refuses an image whose optional header disagrees with that choice or holds
// fewer than five data directories, since a reservation there would be read
// from other bytes than the ones written.
PeProblem FindCertificateEntry(const ByteSource& file, CertificateEntry* entry, std::string* error);
inline PeProblem FindCertificateEntry(const Bytes& file, CertificateEntry* entry, std::string* error) {
  return FindCertificateEntry(MemorySource(file), entry, error);
}

// Zero bytes that bring a length to the next multiple of 8.
uint32_t TableAlignmentPadding(uint64_t length);

// A reservation names a table of 1 to 2^31 bytes whose size is a multiple of 8
// (a signer pads its table to 8 bytes). Parses decimal digits only.
bool ParseReservedTableSize(const std::string& text, uint32_t* size, std::string* error);

// Writes (tableOffset, tableSize) into the entry.
void WriteCertificateEntry(PatchedSource* file, const CertificateEntry& entry, uint32_t tableOffset,
                           uint32_t tableSize);

// The PE checksum field (at H + 88 in both layouts). An Authenticode signer
// rewrites it; binary-v1 digests it, so a file carrying a binary-v1 block is
// signed with 0 there ("no checksum") and gets 0 back after the Authenticode
// signature. False for a file that is no PE image.
bool ClearPeChecksum(PatchedSource* file, bool* changed, std::string* error);

// Where the table of a signed file stands relative to the file's end.
enum class TablePlacement {
  None,       // the entry is zero
  EndsFile,   // offset + size is the file size
  Reserved,   // the offset is the file size: named, not yet written
  Elsewhere,  // anything else: overlapping, short, or followed by other bytes
};
TablePlacement PlaceCertificateTable(const CertificateEntry& entry, uint64_t fileSize);
const char* DescribePlacement(TablePlacement placement);

// A table that ends the file, checked the strict way: one WIN_CERTIFICATE
// entry (revision 2.0, PKCS#7 signed data) whose length is the whole table,
// its PKCS#7 data followed by nothing but up to 7 zero bytes of alignment.
// Windows can be set to refuse anything else. False with the reason.
bool IsStrictCertificateTable(const ByteSource& file, const CertificateEntry& entry, std::string* problem);
inline bool IsStrictCertificateTable(const Bytes& file, const CertificateEntry& entry, std::string* problem) {
  return IsStrictCertificateTable(MemorySource(file), entry, problem);
}
