/*
 * Turns the p, q, g and y of a DSA key into PEM text. Crypto++ DER-encodes the public key into a
 * queue, base64 wraps it, and the BEGIN/END lines go around it.
 */
#include "tools/kpxsign/public_key_pem.h"

#include <cryptopp/base64.h>
#include <cryptopp/dsa.h>
#include <cryptopp/queue.h>

namespace {

// Crypto++ reads the bytes as an unsigned big-endian number.
CryptoPP::Integer Number(const std::vector<std::uint8_t>& bytes) {
  return CryptoPP::Integer(bytes.data(), bytes.size());
}

}  // namespace

std::string FormatPublicKeyPem(const DsaPrivateKey& key) {
  CryptoPP::DSA::PublicKey publicKey;
  publicKey.Initialize(Number(key.p), Number(key.q), Number(key.g), Number(key.y));
  CryptoPP::ByteQueue der;
  publicKey.DEREncode(der);
  std::string base64;
  // 64 characters a line, as PEM has it.
  CryptoPP::Base64Encoder encoder(new CryptoPP::StringSink(base64), true, 64);
  der.CopyTo(encoder);
  encoder.MessageEnd();
  return "-----BEGIN PUBLIC KEY-----\n" + base64 + "-----END PUBLIC KEY-----\n";
}
