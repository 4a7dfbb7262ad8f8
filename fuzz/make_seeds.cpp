// Writes the seed corpora of the fuzz targets below the folder it is given:
// small files signed in all four forms with the development keys, as text and
// as PE images with and without a certificate table, and inputs in the
// formats of the text, digest and DSA targets. Signing is deterministic, so
// the seeds come out the same on every run (fuzz/make_seeds.sh).
//
//   make_seeds <corpus-folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "signature/signature_block.h"
#include "tools/kpxsign/sign_bytes.h"
#include "tools/signing/dsa_sign.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPeHeader = 0x80;
constexpr uint32_t kCertificateEntry = kPeHeader + 152;  // PE32 data directory 4

void PutUint32(Bytes* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes TextFile() {
  const std::string text = "[setup]\r\nname = example\r\nversion = 1.0\r\n";
  return Bytes(text.begin(), text.end());
}

// A PE32 header with a CheckSum, the certificate-table entry empty, a body.
Bytes PeImage() {
  Bytes image(0x300);
  image[0] = 'M';
  image[1] = 'Z';
  PutUint32(&image, 0x3C, kPeHeader);
  image[kPeHeader] = 'P';
  image[kPeHeader + 1] = 'E';
  image[kPeHeader + 4] = 0x4C;  // machine 0x14C
  image[kPeHeader + 5] = 0x01;
  PutUint32(&image, kPeHeader + 88, 0x00012345);  // CheckSum
  for (size_t i = 0x200; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
  return image;
}

size_t BlockSize(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::BinaryV1: return kBinaryV1BlockSize;
    case SignatureKind::BinaryV2: return kBinaryV2BlockSize;
    case SignatureKind::TextV1: return kTextV1BlockSize + 2;  // CR LF after a text block
    case SignatureKind::TextV2: return kTextV2BlockSize + 2;
  }
  return 0;
}

uint32_t SlotFor(SignatureKind kind) { return SignatureSizeOf(kind) == kSignatureSizeV2 ? 5 : 2; }

bool Sign(const Bytes& original, SignatureKind kind, Bytes* out) {
  DsaPrivateKey key;
  std::string error;
  if (GetDevelopmentKey(SlotFor(kind), &key) && SignBytes(original, kind, key, out, &error)) return true;
  std::fprintf(stderr, "make_seeds: cannot sign as %s: %s\n", SignatureFormName(kind), error.c_str());
  return false;
}

// The header names where the table will go before signing; the table follows
// the block at the next multiple of 8.
bool SignWithCertificateTable(Bytes image, SignatureKind kind, Bytes* out) {
  const uint32_t table = static_cast<uint32_t>((image.size() + BlockSize(kind) + 7) / 8 * 8);
  const Bytes certificate = {24, 0, 0, 0, 0, 2, 2, 0, 'c', 'e', 'r', 't', 'i', 'f', 'i', 'c',
                             'a', 't', 'e', ' ', 'd', 'e', 'r', '!'};
  PutUint32(&image, kCertificateEntry, table);
  PutUint32(&image, kCertificateEntry + 4, static_cast<uint32_t>(certificate.size()));
  if (!Sign(image, kind, out)) return false;
  out->resize(table);
  out->insert(out->end(), certificate.begin(), certificate.end());
  return true;
}

bool Write(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (file && std::fclose(file) != 0) return false;
  if (!written) std::fprintf(stderr, "make_seeds: cannot write %s\n", path.c_str());
  return written;
}

// A whole file for both file targets: the locator's and kpxsign verify's.
bool WriteFileSeed(const fs::path& root, const std::string& name, const Bytes& bytes) {
  return Write(root / "locate_block_fuzzer" / name, bytes) && Write(root / "kpxsign_verify_fuzzer" / name, bytes);
}

bool SignedFiles(const fs::path& root) {
  bool ok = WriteFileSeed(root, "unsigned-text", TextFile()) && WriteFileSeed(root, "unsigned-pe", PeImage());
  for (SignatureKind kind : {SignatureKind::BinaryV1, SignatureKind::BinaryV2, SignatureKind::TextV1,
                             SignatureKind::TextV2}) {
    const std::string form = SignatureFormName(kind);
    Bytes text, pe, withTable;
    ok = ok && Sign(TextFile(), kind, &text) && WriteFileSeed(root, "text-" + form, text);
    ok = ok && Sign(PeImage(), kind, &pe) && WriteFileSeed(root, "pe-" + form, pe);
    ok = ok && SignWithCertificateTable(PeImage(), kind, &withTable) &&
         WriteFileSeed(root, "pe-" + form + "-certificate-table", withTable);
    ok = ok && Write(root / "pe_digest_fuzzer" / ("pe-" + form), pe);
  }
  // A version 1 block behind a version 2 block.
  Bytes first, pair;
  ok = ok && Sign(PeImage(), SignatureKind::BinaryV2, &first) && Sign(first, SignatureKind::BinaryV1, &pair) &&
       WriteFileSeed(root, "pe-binary-v2-then-binary-v1", pair);
  return ok && Write(root / "pe_digest_fuzzer" / "unsigned-pe", PeImage()) &&
         Write(root / "pe_digest_fuzzer" / "text", TextFile());
}

// flags, trailer length, trailer, hex text, signed text.
bool TextInputs(const fs::path& root) {
  bool ok = true;
  for (int version = 0; version < 2; ++version) {
    const size_t length = version ? kSignatureSizeV2 : kSignatureSizeV1;
    Bytes input = {static_cast<uint8_t>(version), 2, '\r', '\n'};
    for (size_t i = 0; i < 2 * length; ++i) input.push_back(static_cast<uint8_t>("0123456789ABCDEFabcdef"[i % 22]));
    const Bytes text = TextFile();
    input.insert(input.end(), text.begin(), text.end());
    ok = ok && Write(root / "text_block_fuzzer" / (version ? "text-v2" : "text-v1"), input);
  }
  return ok;
}

// slot (2 bytes), mode, digest length, digest, signature length, signature.
bool DsaInputs(const fs::path& root) {
  bool ok = true;
  for (uint32_t slot = 1; slot <= 10; ++slot) {
    const size_t digestLength = slot <= 4 ? 16 : 32;
    Bytes digest(digestLength);
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(slot * 17 + i);
    Bytes signature;
    if (!DsaSignDigestWithDevelopmentKey(digest.data(), digest.size(), slot, &signature)) return false;
    Bytes input = {static_cast<uint8_t>(slot), 0, 1, static_cast<uint8_t>(digestLength)};
    input.insert(input.end(), digest.begin(), digest.end());
    input.push_back(static_cast<uint8_t>(signature.size()));
    input.insert(input.end(), signature.begin(), signature.end());
    input.push_back(static_cast<uint8_t>(slot));
    ok = ok && Write(root / "dsa_check_fuzzer" / ("slot" + std::to_string(slot)), input);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus-folder>\n");
    return 2;
  }
  const fs::path root = argv[1];
  return SignedFiles(root) && TextInputs(root) && DsaInputs(root) ? 0 : 1;
}
