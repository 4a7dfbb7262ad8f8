// The token keys of one kpxsign command: each "pkcs11:" URI opened as a
// signer, generated or read for its public half; the modules they need loaded
// once each, all closed together when the owner goes (keys before their
// modules). The module is the URI's module-path, else options.module, else
// $KPXSIGN_PKCS11_MODULE; the PIN is read from the URI's pin-source, else
// options.pinFile (its first line). On failure *error says why, starting with
// the URI.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/signing/digest_signer.h"

class TokenSession;
struct Pkcs11Uri;

struct TokenKeyOptions {
  std::wstring module;   // --pkcs11-module, or empty
  std::wstring pinFile;  // --pin-file, or empty
};

enum class TokenKeyFailure {
  None,
  Usage,  // a malformed URI, or no module named anywhere
  Key,    // the module, the token, the PIN or the key failed
};

class TokenAccess {
 public:
  TokenAccess();
  ~TokenAccess();
  // Opens the private key the URI names, to sign inside the token.
  TokenKeyFailure Open(const std::wstring& uri, const TokenKeyOptions& options, const DigestSigner** signer,
                       std::string* error);
  // Makes a key pair of `primeBits` in the token, named by the URI's object= and id=.
  TokenKeyFailure Generate(const std::wstring& uri, const TokenKeyOptions& options, unsigned primeBits,
                           std::string* error);
  // Reads the public key the URI names: p, q, g and y.
  TokenKeyFailure ReadPublicKey(const std::wstring& uri, const TokenKeyOptions& options, DsaPrivateKey* out,
                                std::string* error);
  // A signer for another thread that signs as `signer` (one of ours) does: a
  // token key through a session of its own, a file key as it is. Null with
  // *error when the token opens no more sessions.
  const DigestSigner* ForAnotherThread(const DigestSigner* signer, std::string* error);
  // Whether every module loaded may be called from several threads.
  bool Threads() const;
  // Keeps a file key's signer beside the token keys, for as long as they live.
  const DigestSigner* Adopt(std::unique_ptr<DigestSigner> signer) {
    adopted_.push_back(std::move(signer));
    return adopted_.back().get();
  }

 private:
  struct Reached;
  TokenKeyFailure Reach(const std::wstring& uri, const TokenKeyOptions& options, Reached* out, std::string* error);
  // Reaches the URI's token through a session offering `mechanism` and hands it to `use`.
  using SessionUse = std::function<bool(const TokenSession&, const Pkcs11Uri&, std::string*)>;
  TokenKeyFailure WithSession(const std::wstring& uri, const TokenKeyOptions& options, unsigned long mechanism,
                              bool readWrite, const SessionUse& use, std::string* error);
  std::vector<std::unique_ptr<DigestSigner>> adopted_;
  struct Owned;
  std::unique_ptr<Owned> owned_;
};
