#include "tools/keys/dsa_keygen.h"

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include "signature/hex_text.h"

namespace {

using CryptoPP::Integer;

constexpr unsigned kHashBits = 256;
// Beyond what FIPS 186-4 table C.1 asks of either size, on top of the
// Lucas test inside IsPrime.
constexpr unsigned kMillerRabinRounds = 64;

std::vector<std::uint8_t> Bytes(const Integer& value) {
  std::vector<std::uint8_t> bytes(value.MinEncodedSize());
  value.Encode(bytes.data(), bytes.size());
  return bytes;
}

Integer Hash(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t digest[CryptoPP::SHA256::DIGESTSIZE];
  CryptoPP::SHA256().CalculateDigest(digest, bytes, length);
  return Integer(digest, sizeof digest);
}

Integer HashOfNumber(const Integer& value, std::size_t width) {
  std::vector<std::uint8_t> bytes(width);
  value.Encode(bytes.data(), bytes.size());
  return Hash(bytes.data(), bytes.size());
}

bool IsProbablePrime(CryptoPP::RandomNumberGenerator& rng, const Integer& candidate) {
  return CryptoPP::IsPrime(candidate) &&
         CryptoPP::RabinMillerTest(rng, candidate, kMillerRabinRounds);
}

bool SupportedSizes(unsigned modulusBits, unsigned orderBits) {
  return (modulusBits == 1024 && orderBits == 160) || (modulusBits == 2048 && orderBits == 256);
}

// A.1.1.2 steps 6-11 for one seed.
bool ProbablePrimes(CryptoPP::RandomNumberGenerator& rng, unsigned L, unsigned N,
                    DsaDomainSeed* seed, Integer* p, Integer* q) {
  const std::size_t seedBytes = seed->seed.size();
  const Integer seedValue(seed->seed.data(), seedBytes);
  const Integer seedModulus = Integer::Power2(seedBytes * 8);

  const Integer u = Hash(seed->seed.data(), seedBytes) % Integer::Power2(N - 1);
  *q = Integer::Power2(N - 1) + u + 1 - (u.IsOdd() ? 1 : 0);
  if (!IsProbablePrime(rng, *q))
    return false;

  const unsigned n = (L + kHashBits - 1) / kHashBits - 1;
  const unsigned b = L - 1 - n * kHashBits;
  const Integer twoQ = *q * 2;
  Integer offset = 1;
  for (std::uint32_t counter = 0; counter < 4 * L; ++counter) {
    Integer w;
    for (unsigned j = 0; j <= n; ++j) {
      Integer v = HashOfNumber((seedValue + offset + j) % seedModulus, seedBytes);
      if (j == n)
        v %= Integer::Power2(b);
      w += v << (j * kHashBits);
    }
    const Integer x = w + Integer::Power2(L - 1);
    *p = x - (x % twoQ - 1);
    if (*p >= Integer::Power2(L - 1) && IsProbablePrime(rng, *p)) {
      seed->counter = counter;
      return true;
    }
    offset += n + 1;
  }
  return false;
}

// A.2.3: g = Hash(seed || "ggen" || index || count)^((p-1)/q) mod p.
bool CanonicalGenerator(const Integer& p, const Integer& q, const DsaDomainSeed& seed, Integer* g) {
  const Integer e = (p - 1) / q;
  for (std::uint32_t count = 1; count <= 0xFFFF; ++count) {
    std::vector<std::uint8_t> u = seed.seed;
    u.insert(u.end(), {'g', 'g', 'e', 'n', seed.index, static_cast<std::uint8_t>(count >> 8),
                       static_cast<std::uint8_t>(count)});
    *g = CryptoPP::ModularExponentiation(Hash(u.data(), u.size()), e, p);
    if (*g >= 2)
      return true;
  }
  return false;
}

}  // namespace

bool GenerateDomainFromSeed(unsigned modulusBits, unsigned orderBits, DsaDomainSeed* seed,
                            DsaPrivateKey* domain) {
  if (seed == nullptr || domain == nullptr || !SupportedSizes(modulusBits, orderBits) ||
      seed->seed.size() * 8 < orderBits)
    return false;
  try {
    CryptoPP::AutoSeededRandomPool rng;
    Integer p, q, g;
    if (!ProbablePrimes(rng, modulusBits, orderBits, seed, &p, &q) ||
        !CanonicalGenerator(p, q, *seed, &g))
      return false;
    *domain = DsaPrivateKey{Bytes(p), Bytes(q), Bytes(g), {}, {}};
    return true;
  } catch (...) {
    return false;
  }
}

bool GenerateDsaKey(unsigned modulusBits, unsigned orderBits, std::uint8_t generatorIndex,
                    DsaPrivateKey* key, DsaDomainSeed* seed) {
  if (key == nullptr || seed == nullptr || !SupportedSizes(modulusBits, orderBits))
    return false;
  try {
    CryptoPP::AutoSeededRandomPool rng;
    DsaPrivateKey domain;
    for (;;) {
      seed->seed.assign(orderBits / 8, 0);
      rng.GenerateBlock(seed->seed.data(), seed->seed.size());
      seed->index = generatorIndex;
      if (GenerateDomainFromSeed(modulusBits, orderBits, seed, &domain))
        break;
    }
    const Integer p(domain.p.data(), domain.p.size()), q(domain.q.data(), domain.q.size());
    const Integer g(domain.g.data(), domain.g.size());
    // B.1.2: a candidate of N random bits is kept when it is at most q - 2.
    Integer c;
    do {
      c.Randomize(rng, orderBits);
    } while (c > q - 2);
    const Integer x = c + 1;
    domain.x = Bytes(x);
    domain.y = Bytes(CryptoPP::ModularExponentiation(g, x, p));
    *key = std::move(domain);
    return true;
  } catch (...) {
    return false;
  }
}

std::string DescribeDomainSeed(const DsaDomainSeed& seed) {
  return "domain_parameter_seed " + HexText(seed.seed.data(), seed.seed.size()) + "\ncounter " + std::to_string(seed.counter) +
         "\ngenerator index " + std::to_string(seed.index) + "\n";
}
