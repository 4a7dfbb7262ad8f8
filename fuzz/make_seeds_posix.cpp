// Writes the seed corpora of the fuzz targets below the folder it is given:
// small files signed in all four forms with the development keys, as text and
// (but text-v1) as PE images, the binary forms also with a certificate table,
// and inputs in the formats of the text, digest and DSA targets. Signing is
// deterministic, so the seeds come out the same on every run
// (fuzz/make_seeds.sh).
//
//   make_seeds <corpus-folder>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "signature/signature_block.h"
#include "tests/support/signing_fixtures.h"
#include "tools/kpxsign/sign_plan.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

namespace fs = std::filesystem;

Bytes TextFile() {
  const std::string text = "[setup]\r\nname = example\r\nversion = 1.0\r\n";
  return Bytes(text.begin(), text.end());
}

Bytes PeImage() {
  Bytes image = MakeTestPeImage(TestPeImage{});
  for (size_t i = 0x200; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 5));
  return image;
}

uint32_t SlotFor(SignatureKind kind) { return SignatureSizeOf(kind) == kSignatureSizeV2 ? 5 : 2; }

// Signs with the development keys as kpxsign sign does; with a table size,
// the header names the certificate table before signing, and a table of that
// size follows the blocks the way an Authenticode signer adds it.
bool Sign(const Bytes& original, std::vector<SignatureKind> kinds, uint32_t tableSize, Bytes* out) {
  SignPlan plan;
  plan.kinds = kinds;
  plan.reservedTableSize = tableSize;
  plan.allowMd5 = true;  // binary-v1 over a PE image: the verifier still meets such files
  for (SignatureKind kind : kinds) {
    plan.keys.emplace_back();
    if (!GetDevelopmentKey(SlotFor(kind), &plan.keys.back())) return false;
  }
  std::string error;
  if (SignWithPlan(original, plan, out, &error) != PlanFailure::None) {
    std::fprintf(stderr, "make_seeds: cannot sign as %s: %s\n", SignatureFormName(kinds.front()), error.c_str());
    return false;
  }
  if (tableSize) {
    const Bytes table = MakeTestCertificateTable(tableSize);
    out->insert(out->end(), table.begin(), table.end());
  }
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
  constexpr uint32_t kTableSize = 64;
  bool ok = WriteFileSeed(root, "unsigned-text", TextFile()) && WriteFileSeed(root, "unsigned-pe", PeImage());
  for (SignatureKind kind : {SignatureKind::BinaryV1, SignatureKind::BinaryV2, SignatureKind::TextV1,
                             SignatureKind::TextV2}) {
    const std::string form = SignatureFormName(kind);
    const bool binary = kind == SignatureKind::BinaryV1 || kind == SignatureKind::BinaryV2;
    Bytes text, pe, withTable;
    ok = ok && Sign(TextFile(), {kind}, 0, &text) && WriteFileSeed(root, "text-" + form, text);
    if (kind == SignatureKind::TextV1) {
      // kpxsign signs text only with text-v1 now; files signed before still exist.
      DsaPrivateKey key;
      std::string error;
      ok = ok && GetDevelopmentKey(SlotFor(kind), &key) && SignBytes(PeImage(), kind, key, &pe, &error) &&
           WriteFileSeed(root, "pe-" + form, pe);
      continue;
    }
    ok = ok && Sign(PeImage(), {kind}, 0, &pe) && WriteFileSeed(root, "pe-" + form, pe);
    ok = ok && Write(root / "pe_digest_fuzzer" / ("pe-" + form), pe);
    if (binary)
      ok = ok && Sign(PeImage(), {kind}, kTableSize, &withTable) &&
           WriteFileSeed(root, "pe-" + form + "-certificate-table", withTable);
  }
  // A binary-v1 block behind a binary-v2 block, without and with a table.
  for (uint32_t tableSize : {0u, kTableSize}) {
    Bytes pair;
    ok = ok && Sign(PeImage(), {SignatureKind::BinaryV2, SignatureKind::BinaryV1}, tableSize, &pair) &&
         WriteFileSeed(root, tableSize ? "pe-binary-v2+binary-v1-certificate-table" : "pe-binary-v2+binary-v1", pair);
  }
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
