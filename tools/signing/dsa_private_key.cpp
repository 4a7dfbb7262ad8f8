/*
 * Reads and writes DSA key files and generates the C++ key table files for the ten slots.
 * ParseKeyFile gathers "name = hex" lines into a map, requires exactly p, q, g, y and x, and keeps
 * the key only when IsConsistent's number checks pass. FormatKeyFile writes the same lines back in
 * upper-case hex. Both table formatters go through FormatKeyTable, which walks the slots in order
 * and lets a callback pad each key to its slot's widths and append the byte arrays.
 */
#include "tools/signing/dsa_private_key.h"

#include <cstdio>
#include <map>
#include <sstream>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include "signature/hex_text.h"
#include "tools/signing/open_file.h"

namespace {

using CryptoPP::Integer;

constexpr const char* kComponentNames[] = {"p", "q", "g", "y", "x"};

Integer Decode(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? Integer::Zero() : Integer(bytes.data(), bytes.size());
}

// A line of only spaces, tabs, CR or LF trims to empty, so CRLF files and blank lines parse.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return std::string();
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Leading zero bytes are dropped so that every component has one spelling.
bool ParseHex(const std::string& hex, std::vector<std::uint8_t>* out) {
  // An empty value or an odd digit count such as "123" is refused; "00" passes and gives an empty
  // vector, which Decode reads as zero.
  if (hex.empty() || hex.size() % 2 != 0)
    return false;
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]);
    const int low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0)
      return false;
    const auto byte = static_cast<std::uint8_t>(high << 4 | low);
    if (!out->empty() || byte != 0)
      out->push_back(byte);
  }
  return true;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) { return HexText(bytes.data(), bytes.size(), HexCase::Upper); }

std::vector<std::uint8_t> Padded(const std::uint8_t* bytes, std::size_t length, std::size_t width) {
  std::size_t skip = 0;
  while (skip < length && bytes[skip] == 0)
    ++skip;
  // More significant bytes than width gives an empty vector, which callers take as not fitting;
  // otherwise zeros are prepended: {0x00, 0xAB} at width 3 becomes {0x00, 0x00, 0xAB}.
  if (length - skip > width)
    return {};
  std::vector<std::uint8_t> out(width - (length - skip), 0);
  out.insert(out.end(), bytes + skip, bytes + length);
  return out;
}

// Prefixes every line of comment: with "# ", "a\nb" gives "# a\n# b\n", and an empty comment gives
// no lines.
std::string CommentLines(const std::string& comment, const char* prefix) {
  std::string text;
  std::istringstream lines(comment);
  for (std::string line; std::getline(lines, line);)
    text += prefix + line + "\n";
  return text;
}

void AppendArray(const std::string& name, const std::vector<std::uint8_t>& bytes, std::string* out) {
  *out += "constexpr std::uint8_t " + name + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X,", bytes[i]);
    *out += (i % 12 == 0 ? "\n    " : " ");
    *out += byte;
  }
  *out += "\n};\n";
}

bool IsConsistent(const DsaPrivateKey& key) {
  try {
    const Integer p = Decode(key.p), q = Decode(key.q), g = Decode(key.g);
    const Integer y = Decode(key.y), x = Decode(key.x);
    // p must be odd, and q at least 2 and a divisor of p - 1.
    if (!p.IsOdd() || q < Integer::Two() || !((p - 1) % q).IsZero())
      return false;
    // x must lie in 1..q-1 and g in 2..p-1; a key file's "x = 00" decodes to zero and is refused
    // here.
    if (!x.IsPositive() || x >= q || g <= Integer::One() || g >= p)
      return false;
    // g^q mod p = 1 means the order of g divides q, and g^x mod p = y ties the public half to x.
    return CryptoPP::ModularExponentiation(g, q, p) == Integer::One() &&
           CryptoPP::ModularExponentiation(g, x, p) == y;
  } catch (...) {
    return false;
  }
}

// Writes a key table file: the comment, then what `slot` appends for each of
// the ten slots in order (given the slot's array name prefix and sizes).
// False, with *out untouched, when a slot's key does not fit.
template <typename Slot>
bool FormatKeyTable(std::size_t count, const std::string& comment, std::string* out, Slot slot) {
  if (out == nullptr || count != kKeySlotCount)
    return false;
  std::string text = CommentLines(comment, "// ");
  for (std::size_t i = 0; i < count; ++i) {
    // The slot number, not i, names the arrays and picks the widths from SizesOfSlot.
    const KeySlot number = static_cast<KeySlot>(kFirstKeySlot + i);
    if (!slot(i, "kSlot" + std::to_string(number), SizesOfSlot(number), &text))
      return false;
  }
  *out = std::move(text);
  return true;
}

}  // namespace

DsaPublicKey DsaPrivateKey::PublicKey() const {
  return DsaPublicKey{p.data(), p.size(), q.data(), q.size(), g.data(), g.size(), y.data(), y.size()};
}

bool ParseKeyFile(const std::string& text, DsaPrivateKey* out) {
  if (out == nullptr)
    return false;
  std::map<std::string, std::vector<std::uint8_t>> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Trimming removes the CR of a CRLF line and the spaces around names and values, so "x=  0A  "
    // parses.
    line = Trim(line);
    if (line.empty() || line[0] == '#')
      continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos)
      return false;
    const std::string name = Trim(line.substr(0, equals));
    std::vector<std::uint8_t> value;
    if (!ParseHex(Trim(line.substr(equals + 1)), &value) || values.count(name) != 0)
      return false;
    values[name] = std::move(value);
  }
  for (const char* name : kComponentNames) {
    if (values.count(name) == 0)
      return false;
  }
  // With all five names present, a larger map means an extra, unknown name.
  if (values.size() != sizeof kComponentNames / sizeof kComponentNames[0])
    return false;
  // IsConsistent checks a local copy, so *out changes only for a key that passes.
  DsaPrivateKey key{values["p"], values["q"], values["g"], values["y"], values["x"]};
  if (!IsConsistent(key))
    return false;
  *out = std::move(key);
  return true;
}

std::string FormatKeyFile(const DsaPrivateKey& key, const std::string& comment) {
  // Components are stored without leading zeros, so each value line has one spelling and
  // ParseKeyFile reads back the same vectors.
  std::string text = CommentLines(comment, "# ");
  const std::vector<std::uint8_t>* components[] = {&key.p, &key.q, &key.g, &key.y, &key.x};
  for (std::size_t i = 0; i < 5; ++i)
    text += std::string(kComponentNames[i]) + " = " + Hex(*components[i]) + "\n";
  return text;
}

bool ReadKeyFile(const std::wstring& path, DsaPrivateKey* out) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr)
    return false;
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
    text.append(chunk, got);
  // fread returns 0 both at end of file and on error; ferror tells the two apart, and the file is
  // closed before parsing.
  const bool readAll = std::ferror(file) == 0;
  std::fclose(file);
  return readAll && ParseKeyFile(text, out);
}

bool FormatPublicKeyTable(const DsaPublicKey* keys, std::size_t count, const std::string& comment,
                          std::string* out) {
  if (keys == nullptr)
    return false;
  return FormatKeyTable(count, comment, out, [keys](std::size_t i, const std::string& slot,
                                                    KeySlotSizes sizes, std::string* text) {
    const DsaPublicKey& key = keys[i];
    // Each number is left-padded to its slot's width: p, g and y to the modulus bytes, q to the
    // order bytes.
    const auto p = Padded(key.p, key.pLength, sizes.modulus), q = Padded(key.q, key.qLength, sizes.order);
    const auto g = Padded(key.g, key.gLength, sizes.modulus), y = Padded(key.y, key.yLength, sizes.modulus);
    // p and q must fill their width exactly (the slot's signature length
    // follows from the byte length of q), and p must be odd.
    if (p.empty() || p[0] < 0x80 || !(p.back() & 1) || q.empty() || q[0] < 0x80 || g.empty() ||
        y.empty())
      return false;
    *text += "\n// Slot " + std::to_string(i + 1) + ": " + std::to_string(sizes.modulus * 8) + "-bit p, " +
             std::to_string(sizes.order * 8) + "-bit q.\n";
    AppendArray(slot + "P", p, text);
    AppendArray(slot + "Q", q, text);
    AppendArray(slot + "G", g, text);
    AppendArray(slot + "Y", y, text);
    return true;
  });
}

bool FormatPrivateKeyTable(const DsaPrivateKey* keys, std::size_t count, const std::string& comment,
                           std::string* out) {
  if (keys == nullptr)
    return false;
  return FormatKeyTable(count, comment, out, [keys](std::size_t i, const std::string& slot,
                                                    KeySlotSizes sizes, std::string* text) {
    // x is padded to q's width: 20 bytes in the 1024-bit slots and 32 in the 2048-bit ones.
    const auto x = Padded(keys[i].x.data(), keys[i].x.size(), sizes.order);
    if (x.empty())
      return false;
    *text += "\n";
    AppendArray(slot + "X", x, text);
    return true;
  });
}
