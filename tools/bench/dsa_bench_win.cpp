// One round: microseconds of CPU time per DSA verification for each key
// size, the program's DsaVerifyDigest beside Crypto++'s own DSA verification
// of the same key, signature and digest, in the same build.
//
//   dsa_bench [seconds per measurement]      (default 1)
//
// scripts/bench.sh runs it once per round, alternating with the others.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cryptopp/dsa.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/integer.h>

#include "signature/dsa/dsa_public_key.h"
#include "tools/bench/bench_clock_win.h"
#include "tools/signing/development_keys.h"
#include "tools/signing/dsa_sign.h"

namespace {

using CryptoPP::Integer;

template <typename Check>
double MicrosecondsPerCall(Check check, double seconds) {
  return 1e6 * CpuSecondsPerCall([&] {
    if (!check()) {
      std::fprintf(stderr, "dsa_bench: a verification failed\n");
      std::exit(1);
    }
  }, seconds);
}

Integer Decode(const std::vector<std::uint8_t>& bytes) {
  return Integer(bytes.data(), bytes.size());
}

void Measure(std::uint32_t slot, const char* label, double seconds) {
  DsaPrivateKey key;
  if (!GetDevelopmentKey(slot, &key)) {
    std::fprintf(stderr, "dsa_bench: no key for slot %u\n", slot);
    std::exit(1);
  }
  const std::vector<std::uint8_t> digest(slot <= 4 ? 16 : 32, 0x3C);
  std::vector<std::uint8_t> signature;
  if (!DsaSignDigest(digest.data(), digest.size(), key, &signature))
    std::exit(1);
  const DsaPublicKey publicKey = key.PublicKey();

  // Crypto++'s verification: the GDSA algorithm on a DSA public key, with the
  // digest as e, as its DSA verifier calls it after hashing and decoding.
  CryptoPP::DSA::PublicKey cryptoppKey;
  cryptoppKey.Initialize(Decode(key.p), Decode(key.q), Decode(key.g), Decode(key.y));
  const CryptoPP::DL_Algorithm_GDSA<Integer> algorithm;
  const std::size_t n = signature.size() / 2;
  const Integer e(digest.data(), digest.size());
  const Integer r(signature.data(), n), s(signature.data() + n, n);

  const double ours = MicrosecondsPerCall([&] {
    return DsaVerifyDigest(digest.data(), digest.size(), signature.data(), signature.size(), publicKey);
  }, seconds);
  const double theirs = MicrosecondsPerCall([&] {
    return algorithm.Verify(cryptoppKey.GetGroupParameters(), cryptoppKey, e, r, s);
  }, seconds);
  PrintResult((std::string("dsa.") + label + ".ours").c_str(), ours, "us");
  PrintResult((std::string("dsa.") + label + ".cryptopp").c_str(), theirs, "us");
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  Measure(1, "1024", seconds);
  Measure(5, "2048", seconds);
  return 0;
}
