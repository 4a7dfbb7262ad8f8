// One round: milliseconds of this thread's CPU time to verify a signed PE
// image of 64 MiB (BinaryV2) beside hashing the same file, mapped, with the
// program's own PeImageSha256.
//
//   verify_bench [MiB] [seconds per measurement]      (defaults: 64 MiB, 2)
//
// scripts/bench.sh runs it once per round, alternating with the others.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmnos/cmnos_win.h"
#include "cmnos/scoped_handle_win.h"
#include "signature/digest/digest_routines.h"
#include "signature/signature_verifier_win.h"
#include "tools/bench/bench_clock_win.h"
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/sign_bytes.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"
#include "tests/support/pe_image.h"

namespace {

// A PE image: DOS header naming a PE header, then pseudo-random bytes.
std::vector<uint8_t> MakeImage(size_t size) {
  std::vector<uint8_t> image(size);
  uint32_t state = 0x12345678;
  for (uint8_t& byte : image) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  PeHeaderFields fields;
  WritePeHeaders(&image, fields);
  PutLittleEndian(&image, fields.peHeader + CertificateEntryFromPe(fields.machine), 0, 4);  // no certificate table
  return image;
}

// The routine the verifier runs on a BinaryV2 file, over the file mapped.
bool HashMapped(const std::wstring& path, uint64_t length) {
  ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ScopedKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping.is_valid()) return false;
  const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (!view) return false;
  uint8_t digest[32];
  const bool done = PeImageSha256(static_cast<const uint8_t*>(view), static_cast<size_t>(length), digest);
  UnmapViewOfFile(view);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 64;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  kpxcmnosDllMain(CMNOS_REASON_ATTACH);
  cmnisInit();

  DsaPrivateKey key;
  GetDevelopmentKey(5, &key);
  std::vector<uint8_t> signedImage;
  std::string error;
  if (!SignBytes(MakeImage(mib << 20), SignatureKind::BinaryV2, key, &signedImage, &error)) {
    std::fprintf(stderr, "signing failed: %s\n", error.c_str());
    return 1;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"verify_bench.dll";
  if (!WriteFileAtomically(path, signedImage, false, &error)) {
    std::fprintf(stderr, "cannot write the image: %s\n", error.c_str());
    return 1;
  }
  const uint64_t signedLength = signedImage.size() - kBinaryV2BlockSize;

  bool allVerified = true;
  const double verify = CpuSecondsPerCall([&] { allVerified &= VerifyFileSignature(path.c_str()); }, seconds);
  const double hash = CpuSecondsPerCall([&] { HashMapped(path, signedLength); }, seconds);
  DeleteFileW(path.c_str());
  const std::string size = std::to_string(mib) + "mib";
  // A refusal costs less than an acceptance: report no time for it.
  if (allVerified)
    PrintResult(("verify." + size).c_str(), 1000 * verify, "ms");
  else
    std::fprintf(stderr, "verify_bench: the signed image did NOT verify\n");
  PrintResult(("pe_sha256.mapped." + size).c_str(), 1000 * hash, "ms");
  cmnosFree();
  kpxcmnosDllMain(CMNOS_REASON_DETACH);
  return allVerified ? 0 : 1;
}
