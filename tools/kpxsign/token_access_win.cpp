/*
 * Gives kpxsign.exe a TokenAccess with no token support. Open, Generate and ReadPublicKey each
 * ignore their options and outputs and fail the same way, with a message that starts with the URI
 * exactly as given. Owned is empty, so building and destroying a TokenAccess does nothing.
 */
#include "tools/kpxsign/token_access.h"

#include "tools/kpxsign/kpxsign_arguments.h"

// kpxsign.exe holds no PKCS#11 loader: the native kpxsign signs with token keys.
struct TokenAccess::Owned {};

TokenAccess::TokenAccess() = default;
TokenAccess::~TokenAccess() = default;

namespace {

TokenKeyFailure NativeOnly(const std::wstring& uri, std::string* error) {
  *error = Narrow(uri) + ": token keys need the native kpxsign; kpxsign.exe takes key files only";
  // This is Key rather than Usage because the URI is never parsed here, so even a malformed URI
  // gets this message. *signer and *out are left as the caller set them.
  return TokenKeyFailure::Key;
}

}  // namespace

TokenKeyFailure TokenAccess::Open(const std::wstring& uri, const TokenKeyOptions&, const DigestSigner**,
                                  std::string* error) {
  return NativeOnly(uri, error);
}

TokenKeyFailure TokenAccess::Generate(const std::wstring& uri, const TokenKeyOptions&, unsigned,
                                      std::string* error) {
  return NativeOnly(uri, error);
}

TokenKeyFailure TokenAccess::ReadPublicKey(const std::wstring& uri, const TokenKeyOptions&, DsaPrivateKey*,
                                           std::string* error) {
  return NativeOnly(uri, error);
}
