// What the signing tool's tests share: development keys, reading a signed
// file back the way the program does, minimal PE images and the certificate
// table an Authenticode signer writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "signature/block_locator.h"
#include "signature/byte_source.h"
#include "signature/signature_verifier.h"
#include "tests/support/pe_image.h"
#include "tools/kpxsign/cert_table.h"
#include "tools/kpxsign/sign_plan.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

inline DsaPrivateKey DevelopmentKey(uint32_t slot) {
  DsaPrivateKey key;
  EXPECT_TRUE(GetDevelopmentKey(slot, &key));
  return key;
}

// A plan for these kinds signed with development keys (slot 5 for the
// version 2 kinds, slot 2 for version 1), reserving a table of `reserved` bytes.
inline SignPlan DevelopmentPlan(const std::vector<SignatureKind>& kinds, uint32_t reserved = 0) {
  SignPlan plan;
  plan.kinds = kinds;
  for (SignatureKind kind : kinds)
    plan.keys.push_back(DevelopmentKey(kind == SignatureKind::BinaryV2 || kind == SignatureKind::TextV2 ? 5 : 2));
  plan.reservedTableSize = reserved;
  plan.allowMd5 = true;  // the verification tests need binary-v1 over PE images too
  return plan;
}

// The block the program finds must be of this kind and length, and the
// program's check must accept it.
inline bool ReadsBackAndVerifies(const std::vector<uint8_t>& file, SignatureKind kind, uint64_t signedLength) {
  MemorySource memoryBytes(file);
  SourceFile memory(memoryBytes);
  SignatureBlock block;
  if (FindSignatureBlock(memory, &block) != TrailerSearch::Found) return false;
  EXPECT_EQ(kind, block.kind);
  EXPECT_EQ(signedLength, block.SignedLength);
  return VerifySignedBytes(block, file.data(), static_cast<uint32_t>(block.SignedLength));
}

// A binary-v1 block behind a binary-v2 block, which the program never checks,
// checked on its own: it signs the signedLength bytes in front of it.
inline bool BinaryV1BlockVerifies(const std::vector<uint8_t>& file, uint64_t signedLength) {
  SignatureBlock block;
  block.kind = SignatureKind::BinaryV1;
  std::copy(file.begin() + signedLength, file.begin() + signedLength + kSignatureSizeV1, block.signature);
  return VerifySignedBytes(block, file.data(), static_cast<uint32_t>(signedLength));
}

// A minimal PE header: MZ, the PE header at 0x80, a COFF file header and an
// optional header with a data directory, no sections.
struct TestPeImage {
  uint16_t machine = 0x014C;
  uint16_t magic = 0x010B;
  uint32_t directoryCount = 16;
  uint16_t optionalHeaderSize = 224;
  size_t size = 0x400;
};

constexpr uint32_t kTestPeHeader = 0x80;

// The two layouts of the optional header, as machine and magic.
struct TestPeLayout {
  uint16_t machine;
  uint16_t magic;
};
constexpr TestPeLayout kTestPeLayouts[] = {{0x014C, 0x010B}, {0x8664, 0x020B}};

inline void PutTestUint(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int width) {
  PutLittleEndian(&bytes, offset, value, width);
}

inline std::vector<uint8_t> MakeTestPeImage(const TestPeImage& image);

inline std::vector<uint8_t> MakeTestPeImage(const TestPeLayout& layout, size_t size) {
  TestPeImage image;
  image.machine = layout.machine;
  image.magic = layout.magic;
  image.size = size;
  return MakeTestPeImage(image);
}

inline std::vector<uint8_t> MakeTestPeImage(const TestPeImage& image) {
  std::vector<uint8_t> bytes(image.size, 0x90);
  const size_t h = kTestPeHeader;
  std::fill(bytes.begin(), bytes.begin() + 0x200, 0);
  PeHeaderFields fields;
  fields.peHeader = h;
  fields.machine = image.machine;
  fields.optionalHeaderSize = image.optionalHeaderSize;
  fields.magic = image.magic;
  fields.checksum = 0x12345678;  // a checksum an Authenticode signer would rewrite
  fields.directoryCount = image.directoryCount;
  WritePeHeaders(&bytes, fields);
  return bytes;
}

// A certificate table as an Authenticode signer writes it: one WIN_CERTIFICATE
// (revision 2.0, PKCS#7) of tableSize bytes holding a DER SEQUENCE followed
// by `padding` zero bytes.
inline std::vector<uint8_t> MakeTestCertificateTable(uint32_t tableSize, uint32_t padding = 2) {
  std::vector<uint8_t> table(tableSize, 0);
  PutTestUint(table, 0, tableSize, 4);
  PutTestUint(table, 4, 0x0200, 2);
  PutTestUint(table, 6, 0x0002, 2);
  const uint32_t content = tableSize - 8 - 4 - padding;
  table[8] = 0x30;
  table[9] = 0x82;
  table[10] = static_cast<uint8_t>(content >> 8);
  table[11] = static_cast<uint8_t>(content);
  for (uint32_t i = 0; i < content; ++i) table[12 + i] = static_cast<uint8_t>(i * 13 + 5);
  return table;
}

// Header edits over bytes in memory, made the tools' one way: through a
// patched source, read back whole.
inline void PatchCertificateEntry(std::vector<uint8_t>* file, const CertificateEntry& entry, uint32_t offset,
                                  uint32_t size) {
  const MemorySource base(*file);
  PatchedSource patched(base);
  WriteCertificateEntry(&patched, entry, offset, size);
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadAll(patched, &out));
  *file = out;
}

inline bool ClearPeChecksumOf(std::vector<uint8_t>* file, bool* changed, std::string* error) {
  const MemorySource base(*file);
  PatchedSource patched(base);
  const bool pe = ClearPeChecksum(&patched, changed, error);
  std::vector<uint8_t> out;
  EXPECT_TRUE(ReadAll(patched, &out));
  *file = out;
  return pe;
}
