// A key named by a "pkcs11:" URI (RFC 7512): which token, which object, and
// where its PIN is kept. Pure: the token is reached elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Pkcs11Uri {
  // Path attributes, percent-decoded; empty when absent (every token or object matches).
  std::string token, manufacturer, model, serial;  // token attributes
  std::string object;                              // the object's label
  std::vector<std::uint8_t> id;                    // the object's id
  bool hasId = false;
  std::string type;  // "private", "public", ... or empty
  // Query attributes.
  std::string pinSource;   // a file holding the PIN ("file:" prefix removed)
  std::string modulePath;  // the module to load
};

// Whether `text` names a token key rather than a key file: "pkcs11:" in any case.
bool IsPkcs11Uri(const std::string& text);

// The URI as messages show it: its query (pin-source, module-path, and
// whatever a user put there) as "?...".
std::string UriForMessage(const std::string& text);

// Parses a URI. Returns false with *error naming the fault for: no "pkcs11:"
// scheme, an unknown or repeated attribute, an attribute without "=", a bad
// percent escape, an unknown type, and a "pin-value" (a PIN never travels on
// the command line). No part of the query but a known attribute's name is
// ever put into *error.
bool ParsePkcs11Uri(const std::string& text, Pkcs11Uri* out, std::string* error);
