#include "tools/kpxsign/token_signers.h"

#include "tools/kpxsign/kpxsign_arguments.h"

// kpxsign.exe holds no PKCS#11 loader: the native kpxsign signs with token keys.
struct TokenSigners::Owned {};

TokenSigners::TokenSigners() = default;
TokenSigners::~TokenSigners() = default;

TokenKeyFailure TokenSigners::Open(const std::wstring& uri, const TokenKeyOptions&, const DigestSigner**,
                                   std::string* error) {
  *error = Narrow(uri) + ": token keys need the native kpxsign; kpxsign.exe signs with key files only";
  return TokenKeyFailure::Key;
}
