// Locating a block in arbitrary bytes. The locator's answer is compared with a
// plain model of the rules written over the byte array (where the signed area
// of a PE image ends, the six trailer positions in order, the text scan), and
// a reported block must really be there: inside the file, starting at
// SignedLength, its signature written back in its form giving the bytes at
// that place. A file that verifies must stop verifying when one of its signed
// bytes changes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_check_posix.h"
#include "signature/block_locator.h"
#include "signature/digest/digest_routines.h"
#include "signature/byte_source.h"
#include "signature/signature_verifier.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct ModelResult {
  TrailerSearch search = TrailerSearch::NotFound;
  SignatureKind kind = SignatureKind::BinaryV1;
  uint64_t signedLength = 0;
};

bool BytesAt(const Bytes& file, uint64_t offset, const char* text, uint32_t count) {
  return offset <= file.size() && count <= file.size() - offset && std::memcmp(&file[offset], text, count) == 0;
}

bool Uint32At(const Bytes& file, uint64_t offset, uint32_t* value) {
  if (offset > file.size() || file.size() - offset < 4) return false;
  *value = file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 | uint32_t{file[offset + 3]} << 24;
  return true;
}

uint64_t ModelSignedAreaEnd(const Bytes& file) {
  const uint64_t size = file.size();
  uint32_t header, signature, certificates;
  if (!BytesAt(file, 0, "MZ", 2) || !Uint32At(file, 0x3C, &header) || !Uint32At(file, header, &signature) ||
      signature != 0x4550 || size - header - 4 < 20)
    return size;
  const uint16_t machine = static_cast<uint16_t>(file[header + 4] | file[header + 5] << 8);
  const bool plus = machine == 0x8664 || machine == 0x0200 || machine == 0x0284;
  if (!Uint32At(file, uint64_t{header} + (plus ? 168 : 152), &certificates) || certificates == 0) return size;
  uint64_t end = certificates;
  if (end > 7)
    for (int i = 0; i < 7 && end - 1 < size && file[end - 1] == 0; ++i) --end;
  return end;
}

ModelResult ModelBinary(const Bytes& file) {
  const uint64_t size = file.size();
  const uint64_t end = ModelSignedAreaEnd(file);
  const struct {
    uint64_t minSize;
    bool needsTable;
    uint64_t areaEnd;
    uint64_t back;
    SignatureKind kind;
  } kPositions[] = {
      {72, false, size, 8, SignatureKind::BinaryV2},  {72, true, end, 8, SignatureKind::BinaryV2},
      {120, false, size, 56, SignatureKind::BinaryV2}, {120, true, end, 56, SignatureKind::BinaryV2},
      {48, false, size, 8, SignatureKind::BinaryV1},  {48, true, end, 8, SignatureKind::BinaryV1},
  };
  for (const auto& p : kPositions) {
    if (size < p.minSize || (p.needsTable && end == size) || p.areaEnd < p.back) continue;
    const uint64_t marker = p.areaEnd - p.back;
    const char* text = p.kind == SignatureKind::BinaryV2 ? kMarkerBinaryV2 : kMarkerBinaryV1;
    if (!BytesAt(file, marker, text, kMarkerSize)) continue;
    const uint32_t length = SignatureSizeOf(p.kind);
    if (marker < length) return {TrailerSearch::Unusable};
    return {TrailerSearch::Found, p.kind, marker - length};
  }
  return {};
}

ModelResult ModelText(const Bytes& file) {
  const uint64_t size = file.size();
  if (size < kTextV1BlockSize) return {};
  for (uint64_t closing = size - kMarkerSize, examined = 0; examined < 120 && closing > 0; --closing, ++examined) {
    for (SignatureKind kind : {SignatureKind::TextV2, SignatureKind::TextV1}) {
      const char* marker = kind == SignatureKind::TextV2 ? kMarkerTextV2 : kMarkerTextV1;
      if (!BytesAt(file, closing, marker, kMarkerSize)) continue;
      const uint64_t leading = kMarkerSize + 2 * SignatureSizeOf(kind);
      if (closing < leading || !BytesAt(file, closing - leading, marker, kMarkerSize)) return {};
      return {TrailerSearch::Found, kind, closing - leading};
    }
    if (file[closing + kMarkerSize - 1] > 0x20) return {};
  }
  return {};
}

ModelResult Model(const Bytes& file) {
  const ModelResult binary = ModelBinary(file);
  return binary.search != TrailerSearch::NotFound ? binary : ModelText(file);
}

bool IsHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

char UpperCase(uint8_t c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// The block is where SignedLength says, whole, inside the file, and its
// signature written back in the block's form gives the bytes there.
void CheckBlockInPlace(const Bytes& file, const SignatureBlock& block) {
  const uint32_t length = SignatureSizeOf(block.kind);
  const uint64_t at = block.SignedLength;
  if (block.kind == SignatureKind::BinaryV1 || block.kind == SignatureKind::BinaryV2) {
    FUZZ_CHECK(at + length + kMarkerSize <= file.size());
    FUZZ_CHECK(std::memcmp(&file[at], block.signature, length) == 0);
    const char* marker = block.kind == SignatureKind::BinaryV2 ? kMarkerBinaryV2 : kMarkerBinaryV1;
    FUZZ_CHECK(BytesAt(file, at + length, marker, kMarkerSize));
    return;
  }
  const char* marker = block.kind == SignatureKind::TextV2 ? kMarkerTextV2 : kMarkerTextV1;
  FUZZ_CHECK(at + 2 * kMarkerSize + 2 * length <= file.size());
  FUZZ_CHECK(BytesAt(file, at, marker, kMarkerSize));
  FUZZ_CHECK(BytesAt(file, at + kMarkerSize + 2 * length, marker, kMarkerSize));
  for (uint64_t i = at + 2 * kMarkerSize + 2 * length; i < file.size(); ++i) FUZZ_CHECK(file[i] <= 0x20);
  const uint8_t* text = &file[at + kMarkerSize];
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsHexDigit(text[2 * i]) || !IsHexDigit(text[2 * i + 1])) continue;
    FUZZ_CHECK(kHex[block.signature[i] >> 4] == UpperCase(text[2 * i]));
    FUZZ_CHECK(kHex[block.signature[i] & 15] == UpperCase(text[2 * i + 1]));
  }
}

bool LocateAndVerify(const Bytes& file) {
  MemorySource memoryBytes(file);
  SourceFile memory(memoryBytes);
  SignatureBlock block;
  if (FindSignatureBlock(memory, &block) != TrailerSearch::Found || block.SignedLength > UINT32_MAX) return false;
  return VerifySignedBytes(block, file.data(), static_cast<uint32_t>(block.SignedLength));
}

// Changes one signed byte of a file that verifies, in turn at a place chosen
// by the input, in the first 512 bytes (the PE headers, the certificate-table
// entry) and at the last signed byte; no changed copy may verify. Exempt by
// design: the CheckSum field of a PE image under the SHA-256 forms, and the
// bytes that printable-text MD5 skips.
void CheckOneByteChangesRefused(const Bytes& file, const SignatureBlock& block) {
  if (block.kind == SignatureKind::TextV1 || block.SignedLength == 0) return;
  uint64_t hash = 1469598103934665603ull;
  for (uint8_t byte : file) hash = (hash ^ byte) * 1099511628211ull;
  const size_t length = static_cast<size_t>(block.SignedLength);
  const size_t positions[] = {hash % length, (hash >> 24) % std::min<size_t>(length, 512), length - 1};
  size_t checksum = 0;
  const bool checksumSkipped =
      SignatureSizeOf(block.kind) == kSignatureSizeV2 && PeChecksumOffset(file.data(), length, &checksum);
  for (size_t position : positions) {
    if (checksumSkipped && position >= checksum && position < checksum + 4) continue;
    Bytes changed = file;
    changed[position] ^= static_cast<uint8_t>(1 + (hash >> 40) % 255);
    FUZZ_CHECK(!LocateAndVerify(changed));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes file(data, data + size);
  MemorySource memoryBytes(file);
  SourceFile memory(memoryBytes);
  SignatureBlock block;
  const TrailerSearch search = FindSignatureBlock(memory, &block);

  const ModelResult model = Model(file);
  FUZZ_CHECK(search == model.search);
  if (search != TrailerSearch::Found) return 0;
  FUZZ_CHECK(block.kind == model.kind);
  FUZZ_CHECK(block.SignedLength == model.signedLength);
  CheckBlockInPlace(file, block);

  if (VerifySignedBytes(block, file.data(), static_cast<uint32_t>(block.SignedLength)))
    CheckOneByteChangesRefused(file, block);
  return 0;
}
