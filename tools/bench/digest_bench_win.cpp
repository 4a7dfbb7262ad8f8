// One round of digest throughput, in MB/s (10^6 bytes per CPU second of this
// thread, as `openssl speed` counts by default):
//   sha256.<variant>   SHA-256 one-shot over 16 KiB in memory, each transform
//                      this processor runs, forced
//   sha256.chosen      the same with the transform the program chooses
//   pe_sha256.mapped   PeImageSha256 over a 64 MiB file, mapped afresh each
//                      time as a verification maps it
//   md5                MD5 one-shot over 16 KiB
//   cryptopp.sha256    Crypto++'s SHA256 over 16 KiB, in the same build
//
//   digest_bench [seconds per measurement]      (default 1)
//
// scripts/bench.sh runs it once per round, alternating with its anchors.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cryptopp/sha.h>

#include "cmnos/cmnos_win.h"
#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "cmnos/scoped_handle_win.h"
#include "signature/digest/digest_routines.h"
#include "signature/digest/md5.h"
#include "signature/digest/sha256_variants.h"
#include "tools/bench/bench_clock_win.h"
#include "tests/support/pe_image.h"

namespace {

constexpr size_t kChunk = 16384;
constexpr size_t kFileSize = size_t{64} << 20;

// Keeps the compiler from dropping a digest nobody reads.
volatile uint8_t g_sink;

double MegabytesPerSecond(size_t bytesPerCall, double secondsPerCall) { return bytesPerCall / secondsPerCall / 1e6; }

std::vector<uint8_t> PseudoRandomBytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 0x12345678;
  for (uint8_t& byte : bytes) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

bool WriteSample(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  if (!file.is_valid()) return false;
  for (size_t at = 0; at < bytes.size();) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 16u << 20));
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data() + at, chunk, &written, nullptr) || written != chunk) return false;
    at += written;
  }
  return true;
}

// Each SHA-256 transform this processor runs, then the one the program chooses.
void MeasureTransforms(const std::vector<uint8_t>& chunk, double seconds) {
  const uint32_t word = DetectCpuFeatures();
  const bool sha = DetectShaExtensions(word);
  uint8_t digest[32];
  for (const Sha256Variant& variant : kSha256Variants) {
    if (!ProcessorRuns(variant, word, sha)) continue;
    ForceSha256Transform(variant.transform);
    const double perCall = CpuSecondsPerCall([&] {
      Sha256(chunk.data(), kChunk, digest);
      g_sink = digest[0];
    }, seconds);
    PrintResult((std::string("sha256.") + variant.name).c_str(), MegabytesPerSecond(kChunk, perCall), "MB/s");
  }
  ForceSha256Transform(nullptr);
  PrintResult("sha256.chosen", MegabytesPerSecond(kChunk, CpuSecondsPerCall([&] {
                Sha256(chunk.data(), kChunk, digest);
                g_sink = digest[0];
              }, seconds)), "MB/s");
}

// PeImageSha256 over a PE-like file mapped afresh for every call. False when
// the sample cannot be written or mapped.
bool MeasureMappedImage(double seconds) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring path = std::wstring(temp) + L"digest_bench.bin";
  std::vector<uint8_t> image = PseudoRandomBytes(kFileSize);
  WriteDosHeader(&image, 0x80);
  if (!WriteSample(path, image)) {
    std::fprintf(stderr, "digest_bench: cannot write the mapped-file sample\n");
    return false;
  }
  image = {};
  uint8_t digest[32];
  {
    ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ScopedKernelHandle mapping(CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.is_valid()) {
      std::fprintf(stderr, "digest_bench: cannot map the sample (error %lu)\n", GetLastError());
      return false;
    }
    const double perCall = CpuSecondsPerCall([&] {
      const void* view = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
      if (!view) std::exit(1);
      PeImageSha256(static_cast<const uint8_t*>(view), kFileSize, digest);
      g_sink = digest[0];
      UnmapViewOfFile(view);
    }, seconds);
    PrintResult("pe_sha256.mapped", MegabytesPerSecond(kFileSize, perCall), "MB/s");
  }
  DeleteFileW(path.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  // The runtime exactly as the program gets it at attach.
  kpxcmnosDllMain(CMNOS_REASON_ATTACH);
  const std::vector<uint8_t> chunk = PseudoRandomBytes(kChunk);
  MeasureTransforms(chunk, seconds);
  if (!MeasureMappedImage(seconds)) return 1;
  uint8_t digest[32];
  PrintResult("md5", MegabytesPerSecond(kChunk, CpuSecondsPerCall([&] {
                Md5(chunk.data(), kChunk, digest);
                g_sink = digest[0];
              }, seconds)), "MB/s");
  CryptoPP::SHA256 cryptoppSha256;
  PrintResult("cryptopp.sha256", MegabytesPerSecond(kChunk, CpuSecondsPerCall([&] {
                cryptoppSha256.CalculateDigest(digest, chunk.data(), kChunk);
                g_sink = digest[0];
              }, seconds)), "MB/s");
  kpxcmnosDllMain(CMNOS_REASON_DETACH);
  return 0;
}
