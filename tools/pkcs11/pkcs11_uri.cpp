/*
 * Parses "pkcs11:" URIs into a Pkcs11Uri and writes them out for messages with their query hidden.
 * ParsePkcs11Uri checks the scheme and splits the rest at the first '?' into a path of
 * ';'-separated attributes and a query of '&'-separated ones. It hands each half to
 * ParseAttributes, which percent-decodes the values, refuses repeated, unknown and pin-value
 * attributes, and stores each value in the field that Field picks. Every error message names an
 * attribute through NameForMessage, so the only query names it can show are known ones. Once both
 * halves parse, the type is checked against a fixed list and a "file:" prefix is cut from
 * pin-source.
 */
#include "tools/pkcs11/pkcs11_uri.h"

#include <cctype>

namespace {

// Returns 0..15 for a hex digit in either case and -1 for anything else. The cast to unsigned char
// keeps tolower away from negative values.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Percent-decodes one attribute value; false for a '%' without two hex digits.
bool Decode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // A '%' needs two more characters. For "%4", i=0 and size 2, so 0+2>=2 fails; "%41" has size 3
    // and passes.
    if (i + 2 >= text.size()) return false;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    *out += static_cast<char>(high * 16 + low);
    // Moves past the two digits; the loop's ++i then steps past the second one.
    i += 2;
  }
  return true;
}

// Always gives at least one part. Empty text gives {""}, and adjacent separators give empty parts:
// "a;;b" gives "a", "", "b". On the last part end is npos, so end - start wraps around, but substr
// clamps it to the rest of the text.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// The value each attribute name fills; null for a name we do not know.
std::string* Field(Pkcs11Uri* uri, const std::string& name, bool query) {
  // Path and query have separate name sets, so "object" in the query is unknown and "pin-source"
  // in the path is unknown.
  if (query) {
    if (name == "pin-source") return &uri->pinSource;
    if (name == "module-path") return &uri->modulePath;
    return nullptr;
  }
  if (name == "token") return &uri->token;
  if (name == "manufacturer") return &uri->manufacturer;
  if (name == "model") return &uri->model;
  if (name == "serial") return &uri->serial;
  if (name == "object") return &uri->object;
  if (name == "type") return &uri->type;
  return nullptr;
}

// How an attribute is named in a message. Nothing of a query is shown but
// the names this parser knows: whatever else stands there may be a secret.
std::string NameForMessage(const std::string& name, bool query) {
  // pin-value counts as known here, so a repeated or misplaced pin-value is named in the message
  // rather than hidden.
  if (!query || name == "pin-source" || name == "module-path" || name == "pin-value") return name;
  return "an attribute of the query (?...)";
}

// Checks each part in order: the name=value form, the decoding, a repeat, pin-value, and then the
// field. Because of this order, a bad escape is reported before a repeat, and a repeated pin-value
// is reported as given twice. Empty text adds nothing, so "pkcs11:" and "pkcs11:?" parse to an
// empty Pkcs11Uri.
bool ParseAttributes(const std::string& text, char separator, bool query, Pkcs11Uri* out, std::string* error) {
  if (text.empty()) return true;
  std::vector<std::string> seen;
  for (const std::string& part : Split(text, separator)) {
    // Splits at the first '=', so a value may itself contain '='.
    const size_t equals = part.find('=');
    const std::string name = part.substr(0, equals);
    std::string value;
    if (equals == std::string::npos || name.empty()) {
      *error = (query ? std::string("an attribute of the query (?...)") : "\"" + part + "\"") + " is not name=value";
      return false;
    }
    if (!Decode(part.substr(equals + 1), &value)) {
      *error = "bad percent escape in " + NameForMessage(name, query);
      return false;
    }
    for (const std::string& before : seen)
      if (before == name) {
        *error = NameForMessage(name, query) + " is given twice";
        return false;
      }
    seen.push_back(name);
    // Refused in the path as well as in the query.
    if (name == "pin-value") {
      *error = "pin-value is refused: a PIN never goes on the command line (use pin-source or --pin-file)";
      return false;
    }
    // id is kept as raw bytes and flagged by hasId, so "id=" gives hasId true with no bytes.
    if (!query && name == "id") {
      out->id.assign(value.begin(), value.end());
      out->hasId = true;
      continue;
    }
    std::string* field = Field(out, name, query);
    if (!field) {
      *error = query ? "unknown attribute in the query (?...)" : "unknown attribute " + name;
      return false;
    }
    *field = value;
  }
  return true;
}

}  // namespace

// sizeof kScheme counts the terminator, so seven characters are compared without regard to case.
// "pkcs11" is too short, and "keys/pkcs11:key.txt" fails at its first character.
bool IsPkcs11Uri(const std::string& text) {
  static const char kScheme[] = "pkcs11:";
  if (text.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i + 1 < sizeof kScheme; ++i)
    if (tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  return true;
}

// Keeps the scheme as written, writes any path part that starts with "pin-value=" as
// "pin-value=...", and replaces the whole query with "?...". For example,
// "PKCS11:pin-value=4321?module-path=/m.so" becomes "PKCS11:pin-value=...?...".
std::string UriForMessage(const std::string& text) {
  const size_t question = text.find('?');
  // A pin-value misplaced into the path is kept out too.
  const size_t scheme = IsPkcs11Uri(text) ? 7 : 0;
  std::string path;
  for (const std::string& part : Split(text.substr(scheme, question - scheme), ';'))
    path += (path.empty() ? "" : ";") + (part.rfind("pin-value=", 0) == 0 ? "pin-value=..." : part);
  return text.substr(0, scheme) + path + (question == std::string::npos ? "" : "?...");
}

bool ParsePkcs11Uri(const std::string& text, Pkcs11Uri* out, std::string* error) {
  *out = Pkcs11Uri();
  if (!IsPkcs11Uri(text)) {
    *error = "not a pkcs11: URI";
    return false;
  }
  const std::string rest = text.substr(7);
  const size_t question = rest.find('?');
  const std::string path = rest.substr(0, question);
  const std::string query = question == std::string::npos ? "" : rest.substr(question + 1);
  // The path is parsed first, so a path error is reported even when the query is also bad.
  if (!ParseAttributes(path, ';', false, out, error) || !ParseAttributes(query, '&', true, out, error)) return false;
  if (!out->type.empty() && out->type != "private" && out->type != "public" && out->type != "cert" &&
      out->type != "secret-key" && out->type != "data") {
    *error = "unknown type " + out->type;
    return false;
  }
  // rfind at position 0 tests for a prefix: "file:/run/pin" becomes "/run/pin", and "/run/pin"
  // stays as it is.
  if (out->pinSource.rfind("file:", 0) == 0) out->pinSource = out->pinSource.substr(5);
  return true;
}
