// Finds the signature block at the end of a file.
//
// The search functions are templates over the file they read so the same code
// runs on the real file object and on in-memory files in the tests. A File
// provides:
//   uint64_t FileSize() const;
//   bool ReadAt(uint64_t position, void* buffer, uint32_t count);  // all or false; moves the position
//   bool Seek(uint64_t position);
//   bool Read(void* buffer, uint32_t* count);  // at the position; count becomes the bytes read
//   void SetLastStatus(uint32_t status);
#pragma once

#include <cstdint>
#include <cstring>

#include "signature/pe_layout.h"
#include "signature/signature_kinds.h"

// Status stored in the file object when a read delivers fewer bytes than asked.
constexpr uint32_t kShortReadStatus = 30;

// Decodes hex text two characters a byte, each pair converted as strtoul with
// base 16 converts it (leading blanks and a sign accepted, anything else gives
// 0), keeping the low 8 bits.
void DecodeSignatureHex(const char* text, uint32_t byteCount, uint8_t* out);

// Unusable: a marker was found but its block cannot be read; the search ends
// there without a block.
enum class TrailerSearch { NotFound, Found, Unusable };

namespace block_locator_detail {

inline bool MarkerAt(const uint8_t* bytes, const char* marker) { return std::memcmp(bytes, marker, kMarkerSize) == 0; }

template <typename File>
bool MarkerAtOffset(File& file, uint64_t offset, const char* marker) {
  uint8_t bytes[kMarkerSize];
  return file.ReadAt(offset, bytes, kMarkerSize) && MarkerAt(bytes, marker);
}

template <typename File>
bool ReadUint32At(File& file, uint64_t offset, uint32_t* value) {
  uint8_t bytes[4];
  if (!file.ReadAt(offset, bytes, 4)) return false;
  *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

}  // namespace block_locator_detail

// Where the signed area of a PE image ends when a certificate table follows
// it: the table's offset less the run of zero bytes (at most 7) in front of it.
// The file size when the file is no such image.
template <typename File>
uint64_t FindSignedAreaEnd(File& file) {
  using namespace block_locator_detail;
  const uint64_t size = file.FileSize();
  uint8_t mz[2];
  if (!file.ReadAt(0, mz, 2) || !BeginsWithMz(mz, 2)) return size;
  uint32_t peOffset = 0;
  uint32_t peSignature = 0;
  if (!ReadUint32At(file, kPeHeaderOffsetField, &peOffset) || !ReadUint32At(file, peOffset, &peSignature) ||
      peSignature != kPeSignature)
    return size;
  // The COFF file header follows the signature, at the position ReadAt left.
  uint8_t fileHeader[kCoffHeaderSize];
  uint32_t count = sizeof(fileHeader);
  if (!file.Read(fileHeader, &count)) return size;
  if (count < sizeof(fileHeader)) {
    file.SetLastStatus(kShortReadStatus);
    return size;
  }
  const uint16_t machine = static_cast<uint16_t>(fileHeader[0] | fileHeader[1] << 8);
  const uint64_t entryOffset = static_cast<uint64_t>(peOffset) + CertificateEntryFromPe(machine);
  uint32_t certificates = 0;
  if (!ReadUint32At(file, entryOffset, &certificates) || certificates == 0) return size;
  uint64_t end = certificates;
  constexpr uint32_t kMostPadding = kCertificateTableAlignment - 1;
  if (end <= kMostPadding) return end;
  for (uint32_t i = 0; i < kMostPadding; ++i) {
    uint8_t byte;
    if (!file.ReadAt(end - 1, &byte, 1) || byte != 0) break;
    --end;
  }
  return end;
}

// Binary trailers, version 2 preferred, at the file's end and in front of a
// certificate table; the first marker found decides.
template <typename File>
TrailerSearch FindBinaryTrailer(File& file, SignatureBlock* block) {
  using namespace block_locator_detail;
  const uint64_t size = file.FileSize();
  const uint64_t end = FindSignedAreaEnd(file);
  const bool tableEnd = end != size;
  struct Position {
    bool applies;
    uint64_t areaEnd;
    uint64_t back;  // marker offset = areaEnd - back
    const char* marker;
    SignatureKind kind;
  };
  const Position positions[] = {
      {size >= kBinaryV2BlockSize, size, kMarkerSize, kMarkerBinaryV2, SignatureKind::BinaryV2},
      {size >= kBinaryV2BlockSize && tableEnd, end, kMarkerSize, kMarkerBinaryV2, SignatureKind::BinaryV2},
      {size >= kBinaryV2BlockSize + kBinaryV1BlockSize, size, kMarkerSize + kBinaryV1BlockSize, kMarkerBinaryV2,
       SignatureKind::BinaryV2},
      {size >= kBinaryV2BlockSize + kBinaryV1BlockSize && tableEnd, end, kMarkerSize + kBinaryV1BlockSize,
       kMarkerBinaryV2, SignatureKind::BinaryV2},
      {size >= kBinaryV1BlockSize, size, kMarkerSize, kMarkerBinaryV1, SignatureKind::BinaryV1},
      {size >= kBinaryV1BlockSize && tableEnd, end, kMarkerSize, kMarkerBinaryV1, SignatureKind::BinaryV1},
  };
  for (const Position& p : positions) {
    if (!p.applies || p.areaEnd < p.back || !MarkerAtOffset(file, p.areaEnd - p.back, p.marker)) continue;
    const uint64_t marker = p.areaEnd - p.back;
    const uint32_t length = SignatureSizeOf(p.kind);
    if (marker < length) return TrailerSearch::Unusable;
    uint32_t count = length;
    if (!file.Seek(marker - length) || !file.Read(block->signature, &count)) return TrailerSearch::Unusable;
    if (count < length) {
      file.SetLastStatus(kShortReadStatus);
      return TrailerSearch::Unusable;
    }
    block->kind = p.kind;
    block->SignedLength = marker - length;
    return TrailerSearch::Found;
  }
  return TrailerSearch::NotFound;
}

// A text block at the end of a text file, behind which only bytes of 0x20 or
// below may follow (at most 119 of them). The closing marker decides the
// version; there is no second try further back.
template <typename File>
bool FindTextBlock(File& file, SignatureBlock* block) {
  using namespace block_locator_detail;
  const uint64_t size = file.FileSize();
  if (size < kTextV1BlockSize) return false;
  uint64_t closing = size - kMarkerSize;
  const char* marker = nullptr;
  for (uint32_t examined = 1;; ++examined) {
    uint8_t bytes[kMarkerSize];
    if (!file.ReadAt(closing, bytes, kMarkerSize)) return false;
    if (MarkerAt(bytes, kMarkerTextV2)) {
      marker = kMarkerTextV2;
      break;
    }
    if (MarkerAt(bytes, kMarkerTextV1)) {
      marker = kMarkerTextV1;
      break;
    }
    if (bytes[kMarkerSize - 1] > 0x20) return false;
    --closing;
    if (closing == 0 || examined >= kTextTrailerScanPositions) return false;
  }
  const SignatureKind kind = marker == kMarkerTextV2 ? SignatureKind::TextV2 : SignatureKind::TextV1;
  const uint32_t signatureSize = SignatureSizeOf(kind);
  const uint32_t blockSize = 2 * kMarkerSize + 2 * signatureSize;
  const uint32_t leading = blockSize - kMarkerSize;  // opening marker to closing marker
  if (closing < leading) return false;
  uint8_t text[kTextV2BlockSize];
  if (!file.ReadAt(closing - leading, text, blockSize) || !MarkerAt(text, marker)) return false;
  DecodeSignatureHex(reinterpret_cast<const char*>(text + kMarkerSize), signatureSize, block->signature);
  block->kind = kind;
  block->SignedLength = closing - leading;
  return true;
}

// The binary trailers first and, only when there is no marker of one, a text block.
template <typename File>
TrailerSearch FindSignatureBlock(File& file, SignatureBlock* block) {
  const TrailerSearch binary = FindBinaryTrailer(file, block);
  if (binary != TrailerSearch::NotFound) return binary;
  return FindTextBlock(file, block) ? TrailerSearch::Found : TrailerSearch::NotFound;
}
