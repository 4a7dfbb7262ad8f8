/*
 * Keeps PKCS#11 modules and token keys open for the lifetime of a TokenAccess. Each use of a URI
 * goes through Reach: it parses the URI and picks a module path, taken from the URI first, then
 * the option, then the environment. It then refuses bare names, reads any PIN file, and loads each
 * module path once into a shared map. Open keeps the opened key and hands out a raw signer
 * pointer, and ForAnotherThread opens a second key for a signer it owns. WithSession opens a
 * session for one task, key generation or a public-key read, and drops it when done.
 */
#include "tools/kpxsign/token_access.h"

#include <cstdio>
#include <map>

#include "tools/pkcs11/pin_file.h"
#include "tools/pkcs11/token_dsa_keys.h"
#include "tools/pkcs11/token_key.h"
#include "tools/pkcs11/token_text.h"

struct TokenAccess::Owned {
  // shared_ptr, so that keys opened from a module can hold on to it.
  std::map<std::wstring, std::shared_ptr<Pkcs11Module>> modules;  // by path
  std::vector<std::unique_ptr<TokenKey>> keys;
};

namespace {

std::wstring ModulePath(const Pkcs11Uri& uri, const TokenKeyOptions& options) {
  if (!uri.modulePath.empty()) return TokenPath(uri.modulePath);
  if (!options.module.empty()) return options.module;
  return TokenModuleFromEnvironment();
}

}  // namespace

TokenAccess::TokenAccess() : owned_(new Owned) {}

// Keys close their sessions before their modules finalise.
TokenAccess::~TokenAccess() { owned_->keys.clear(); }

// What every use of a URI needs: the URI parsed, its module loaded (once per
// path), its PIN read. *failure and *error when it cannot be had.
struct TokenAccess::Reached {
  std::string text;
  Pkcs11Uri uri;
  std::shared_ptr<Pkcs11Module> module;
  bool hasPin = false;
  SecretBytes pin;  // wiped when the use of the URI is over

  // why may be *error itself; the right-hand side is built before the assignment, so the URI is
  // simply prefixed to the earlier message.
  TokenKeyFailure Fail(TokenKeyFailure failure, const std::string& why, std::string* error) const {
    *error = UriForMessage(text) + ": " + why;
    return failure;
  }
  // Null when neither the URI nor --pin-file named a PIN path.
  const SecretBytes* Pin() const { return hasPin ? &pin : nullptr; }
};

TokenKeyFailure TokenAccess::Reach(const std::wstring& wideUri, const TokenKeyOptions& options, Reached* out,
                                   std::string* error) {
  out->text = TokenText(wideUri);
  // The parser's own message is passed back in with the URI put before it.
  if (!ParsePkcs11Uri(out->text, &out->uri, error)) return out->Fail(TokenKeyFailure::Usage, *error, error);
  const std::wstring modulePath = ModulePath(out->uri, options);
  if (modulePath.empty())
    return out->Fail(TokenKeyFailure::Usage,
                     "no PKCS#11 module: give --pkcs11-module PATH or set KPXSIGN_PKCS11_MODULE", error);
  // The loader would look for a bare name along its search path, the current
  // directory among its places.
  if (!NamesItsFolder(modulePath))
    return out->Fail(TokenKeyFailure::Usage,
                     "the PKCS#11 module " + TokenText(modulePath) +
                         " is a bare name, which the loader would search for: name it by its path (absolute, or "
                         "relative as ./" + TokenText(modulePath) + ")",
                     error);
  // A PIN source in the URI takes precedence over --pin-file.
  const std::wstring pinPath = !out->uri.pinSource.empty() ? TokenPath(out->uri.pinSource) : options.pinFile;
  out->hasPin = !pinPath.empty();
  std::string others;
  // With no PIN path, this counts as read and goes on without a PIN.
  switch (out->hasPin ? ReadPinFile(pinPath, &out->pin, &others) : PinFileResult::kRead) {
    case PinFileResult::kRead:
      break;
    case PinFileResult::kCannotRead:
      return out->Fail(TokenKeyFailure::Key, "cannot read the PIN from " + TokenText(pinPath), error);
    case PinFileResult::kOpenToOthers:
      return out->Fail(TokenKeyFailure::Key,
                       "the PIN file " + TokenText(pinPath) + " can be read by other users (" + others +
                           "): make it readable by its owner only (chmod 600; under Windows, an access list of "
                           "its owner, SYSTEM and Administrators only)",
                       error);
  }
  // operator[] inserts an empty entry the first time a path is seen. A failed load erases it
  // again, so Threads never meets a null module and a later call tries the load afresh.
  std::shared_ptr<Pkcs11Module>& module = owned_->modules[modulePath];
  if (!module) module = Pkcs11Module::Load(modulePath, error);
  out->module = module;
  if (!module) {
    owned_->modules.erase(modulePath);
    return out->Fail(TokenKeyFailure::Key, *error, error);
  }
  return TokenKeyFailure::None;
}

TokenKeyFailure TokenAccess::Open(const std::wstring& wideUri, const TokenKeyOptions& options,
                                  const DigestSigner** signer, std::string* error) {
  Reached reached;
  if (const TokenKeyFailure failure = Reach(wideUri, options, &reached, error); failure != TokenKeyFailure::None)
    return failure;
  std::unique_ptr<TokenKey> key = TokenKey::Open(reached.module, reached.uri, reached.Pin(), error);
  if (!key) return reached.Fail(TokenKeyFailure::Key, *error, error);
  *signer = key.get();
  owned_->keys.push_back(std::move(key));
  return TokenKeyFailure::None;
}

// Only a key this object opened gets a fresh one; any other signer, such as an adopted
// FileKeySigner, is returned unchanged.
const DigestSigner* TokenAccess::ForAnotherThread(const DigestSigner* signer, std::string* error) {
  for (const std::unique_ptr<TokenKey>& key : owned_->keys) {
    if (key.get() != signer) continue;
    std::unique_ptr<TokenKey> another = key->OpenAnother(error);
    if (!another) return nullptr;
    // The loop returns right after push_back, so a reallocation cannot disturb the iteration; the
    // unique_ptrs keep earlier signer pointers valid.
    owned_->keys.push_back(std::move(another));
    return owned_->keys.back().get();
  }
  return signer;
}

// True when every loaded module reports threads(), and also when no module is loaded.
bool TokenAccess::Threads() const {
  for (const auto& module : owned_->modules)
    if (!module.second->threads()) return false;
  return true;
}

TokenKeyFailure TokenAccess::WithSession(const std::wstring& wideUri, const TokenKeyOptions& options,
                                         unsigned long mechanism, bool readWrite, const SessionUse& use,
                                         std::string* error) {
  Reached reached;
  if (const TokenKeyFailure failure = Reach(wideUri, options, &reached, error); failure != TokenKeyFailure::None)
    return failure;
  std::unique_ptr<TokenSession> session =
      TokenSession::Open(reached.module, reached.uri, reached.Pin(), mechanism, readWrite, error);
  // A failed open or a failed use both become a Key failure, with the URI put before *error; the
  // session closes when it goes out of scope here.
  if (!session || !use(*session, reached.uri, error)) return reached.Fail(TokenKeyFailure::Key, *error, error);
  return TokenKeyFailure::None;
}

TokenKeyFailure TokenAccess::Generate(const std::wstring& wideUri, const TokenKeyOptions& options,
                                      unsigned primeBits, std::string* error) {
  // Parameters first: a token without them cannot make the pair either.
  return WithSession(wideUri, options, CKM_DSA_PARAMETER_GEN, true,
                     [primeBits](const TokenSession& session, const Pkcs11Uri& uri, std::string* why) {
                       // Runs in a read-write session opened for parameter generation; the prime
                       // size is passed through unchanged.
                       return GenerateTokenDsaKey(session, uri, primeBits, why);
                     },
                     error);
}

TokenKeyFailure TokenAccess::ReadPublicKey(const std::wstring& wideUri, const TokenKeyOptions& options,
                                           DsaPrivateKey* out, std::string* error) {
  return WithSession(wideUri, options, CKM_DSA, false,
                     [out](const TokenSession& session, const Pkcs11Uri& uri, std::string* why) {
                       // Runs in a read-only session with the DSA mechanism and writes the key it
                       // reads into *out.
                       return ReadTokenDsaPublicKey(session, uri, out, why);
                     },
                     error);
}
