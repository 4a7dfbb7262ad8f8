// A DSA key pair as the signing side keeps it, its text file form, and the
// generated public key table that a build of the program takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "signature/dsa/dsa_public_key.h"
#include "signature/dsa/key_table.h"

// All five components big-endian without leading zero bytes.
struct DsaPrivateKey {
  std::vector<std::uint8_t> p, q, g, y;
  std::vector<std::uint8_t> x;  // the private exponent, 0 < x < q

  // A view of p, q, g and y; valid while this object lives unchanged.
  DsaPublicKey PublicKey() const;
};

// Key file: UTF-8/ASCII text, one "name = HEX" line for each of p, q, g, y
// and x (in any order, upper or lower case hex); blank lines and lines
// starting with '#' are ignored. Example:
//   # DEVELOPMENT key, slot 1
//   p = E3A1...
//   q = 9F02...
// Returns false for a missing, repeated or unknown name, bad hex, or a key
// that does not hold together (p even, x not in 1..q-1, y != g^x mod p,
// g^q mod p != 1).
bool ParseKeyFile(const std::string& text, DsaPrivateKey* out);

// The text ParseKeyFile reads; every line of comment becomes a '#' line.
std::string FormatKeyFile(const DsaPrivateKey& key, const std::string& comment);

// Reads and parses a key file; false when it cannot be read or parsed.
bool ReadKeyFile(const std::wstring& path, DsaPrivateKey* out);

// The text of a public key table file (.inc) for the ten slots, keys[0] being
// slot 1: forty constant byte arrays kSlot<N>P, kSlot<N>Q, kSlot<N>G and
// kSlot<N>Y, big-endian, after the comment lines. Slots 1-4 must have an odd
// 1024-bit p and a 160-bit q, slots 5-10 an odd 2048-bit p and a 256-bit q;
// g and y are padded with leading zeros to the width of p. Returns false
// otherwise. The program's build takes this file as its key table.
bool FormatPublicKeyTable(const DsaPublicKey* keys, std::size_t count, const std::string& comment,
                          std::string* out);

// The private halves in the same form: arrays kSlot<N>X, 20 or 32 bytes.
bool FormatPrivateKeyTable(const DsaPrivateKey* keys, std::size_t count, const std::string& comment,
                           std::string* out);
