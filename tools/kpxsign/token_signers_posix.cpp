/*
 * Under POSIX, turns each pkcs11: URI into a signer. It parses the URI, works out the module path
 * and the PIN file, reuses a module already loaded for the same path, and keeps every opened key,
 * giving the caller a raw pointer that it does not own. The destructor clears the keys before the
 * module map, so each key's sessions close while its module is still loaded. Signers handed out
 * stay valid only until then.
 */
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tools/kpxsign/token_signers.h"
#include "tools/pkcs11/token_key.h"
#include "tools/signing/open_file.h"

struct TokenSigners::Owned {
  // The key is the path string as resolved, so two spellings of the same file load the library
  // twice.
  std::map<std::string, std::shared_ptr<Pkcs11Module>> modules;  // by path
  // Declared after modules, so plain member destruction would also destroy the keys first.
  std::vector<std::unique_ptr<TokenKey>> keys;
};

namespace {

// The PIN: the first line of the file, without its line end.
bool ReadPin(const std::string& path, std::string* pin) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  char buffer[256];
  // A single fread of at most 256 bytes, so a longer first line is cut at 256. An empty file gives
  // an empty PIN and still returns true.
  const size_t length = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  pin->assign(buffer, length);
  // Stops at whichever of \r or \n comes first: "1234\r\nrest" gives "1234", and text with no line
  // end is kept whole.
  const size_t end = pin->find_first_of("\r\n");
  if (end != std::string::npos) pin->resize(end);
  return true;
}

// Order of precedence is module-path= in the URI, then --pkcs11-module, then the environment. With
// none of them this returns empty, which Open reports as a Usage failure.
std::string ModulePath(const Pkcs11Uri& uri, const TokenKeyOptions& options) {
  if (!uri.modulePath.empty()) return uri.modulePath;
  if (!options.module.empty()) return PosixPathBytes(options.module);
  const char* environment = std::getenv("KPXSIGN_PKCS11_MODULE");
  return environment ? environment : "";
}

}  // namespace

TokenSigners::TokenSigners() : owned_(new Owned) {}

// Keys close their sessions before their modules finalise.
TokenSigners::~TokenSigners() { owned_->keys.clear(); }

TokenKeyFailure TokenSigners::Open(const std::wstring& wideUri, const TokenKeyOptions& options,
                                   const DigestSigner** signer, std::string* error) {
  const std::string text = PosixPathBytes(wideUri);
  Pkcs11Uri uri;
  if (!ParsePkcs11Uri(text, &uri, error)) {
    *error = text + ": " + *error;
    return TokenKeyFailure::Usage;
  }
  const std::string modulePath = ModulePath(uri, options);
  if (modulePath.empty()) {
    *error = text + ": no PKCS#11 module: give --pkcs11-module PATH or set KPXSIGN_PKCS11_MODULE";
    return TokenKeyFailure::Usage;
  }
  std::string pin;
  // A pin-source in the URI wins over --pin-file. If neither is given, TokenKey::Open gets nullptr
  // instead of a PIN, so having no file differs from having a file with an empty first line.
  const std::string pinPath = !uri.pinSource.empty() ? uri.pinSource : PosixPathBytes(options.pinFile);
  if (!pinPath.empty() && !ReadPin(pinPath, &pin)) {
    *error = text + ": cannot read the PIN from " + pinPath;
    return TokenKeyFailure::Key;
  }
  // operator[] inserts an empty pointer the first time a path is seen. After a failed Load, the
  // erase below stops a null entry from staying in the map.
  std::shared_ptr<Pkcs11Module>& module = owned_->modules[modulePath];
  if (!module) module = Pkcs11Module::Load(modulePath, error);
  if (!module) {
    owned_->modules.erase(modulePath);
    *error = text + ": " + *error;
    return TokenKeyFailure::Key;
  }
  // If the key fails to open, its module still stays loaded in the map until destruction.
  std::unique_ptr<TokenKey> key = TokenKey::Open(module, uri, pinPath.empty() ? nullptr : &pin, error);
  if (!key) {
    *error = text + ": " + *error;
    return TokenKeyFailure::Key;
  }
  *signer = key.get();
  owned_->keys.push_back(std::move(key));
  return TokenKeyFailure::None;
}
