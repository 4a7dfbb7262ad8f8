#include "tools/kpxsign/kpxsign_key_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/keys/dsa_keygen.h"
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/kpxsign_status.h"
#include "tools/kpxsign/kpxsign_usage.h"
#include "tools/kpxsign/public_key_pem.h"
#include "tools/kpxsign/token_access.h"
#include "tools/pkcs11/pkcs11_uri.h"

namespace {

TokenKeyOptions TokenOptions(const KpxsignArguments& args) {
  TokenKeyOptions options;
  auto module = args.options.find(L"pkcs11-module");
  auto pinFile = args.options.find(L"pin-file");
  if (module != args.options.end()) options.module = module->second;
  if (pinFile != args.options.end()) options.pinFile = pinFile->second;
  return options;
}

int StatusOf(TokenKeyFailure failure) { return failure == TokenKeyFailure::Usage ? kUsage : kKeyError; }

int WriteText(const std::wstring& path, const std::string& text, bool mustBeNew) {
  std::string error;
  if (!WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), mustBeNew, &error))
    return Fail(kFileError, Narrow(path) + ": " + error);
  return kOk;
}

// A public key from a key file or from the token object a URI names.
int ReadPublicHalf(const KpxsignArguments& args, const std::wstring& name, TokenAccess* tokens, DsaPrivateKey* key) {
  std::string error;
  if (IsPkcs11Uri(Narrow(name))) {
    const TokenKeyFailure failure = tokens->ReadPublicKey(name, TokenOptions(args), key, &error);
    return failure == TokenKeyFailure::None ? kOk : Fail(StatusOf(failure), error);
  }
  if (!ReadKeyFile(name, key)) return Fail(kKeyError, "cannot read a valid key from " + Narrow(name));
  return kOk;
}

}  // namespace

int KeyGen(const KpxsignArguments& args) {
  auto size = args.options.find(L"size");
  auto out = args.options.find(L"out");
  if (size == args.options.end() || out == args.options.end() || !args.positionals.empty() ||
      (size->second != L"1024" && size->second != L"2048"))
    return Fail(kUsage, std::string("keygen needs --size 1024|2048 and --out KEYFILE\n") + kUsageText);
  const bool large = size->second == L"2048";
  if (IsPkcs11Uri(Narrow(out->second))) {
    TokenAccess tokens;
    std::string error;
    const TokenKeyFailure failure = tokens.Generate(out->second, TokenOptions(args), large ? 2048 : 1024, &error);
    if (failure != TokenKeyFailure::None) return Fail(StatusOf(failure), error);
    printf("made a %s-bit key pair in the token: %s\n", Narrow(size->second).c_str(),
           UriForMessage(Narrow(out->second)).c_str());
    return kOk;
  }
  DsaPrivateKey key;
  DsaDomainSeed seed;
  if (!GenerateDsaKey(large ? 2048 : 1024, large ? 256 : 160, 1, &key, &seed))
    return Fail(kKeyError, "key generation failed");
  const std::string text = FormatKeyFile(key, "PRIVATE DSA key made by kpxsign keygen; keep it secret\n" +
                                                  DescribeDomainSeed(seed));
  if (const int status = WriteText(out->second, text, true)) return status;
  printf("wrote a %s-bit key to %s\n", Narrow(size->second).c_str(), Narrow(out->second).c_str());
  return kOk;
}

int PublicKey(const KpxsignArguments& args) {
  auto out = args.options.find(L"out");
  if (out == args.options.end() || args.positionals.size() != 1)
    return Fail(kUsage, std::string("pubkey needs --out FILE.pem and one key (a KEYFILE or a URI)\n") + kUsageText);
  TokenAccess tokens;
  DsaPrivateKey key;
  if (const int status = ReadPublicHalf(args, args.positionals[0], &tokens, &key)) return status;
  if (const int status = WriteText(out->second, FormatPublicKeyPem(key), true)) return status;
  printf("wrote the public key to %s\n", Narrow(out->second).c_str());
  return kOk;
}

int KeyTable(const KpxsignArguments& args) {
  auto out = args.options.find(L"out");
  if (out == args.options.end() || args.positionals.size() != 10)
    return Fail(kUsage, std::string("keytable needs --out TABLE.inc and ten key files\n") + kUsageText);
  TokenAccess tokens;
  std::vector<DsaPrivateKey> keys(10);
  std::vector<DsaPublicKey> publicKeys;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (const int status = ReadPublicHalf(args, args.positionals[i], &tokens, &keys[i])) return status;
    publicKeys.push_back(keys[i].PublicKey());
  }
  std::string table;
  if (!FormatPublicKeyTable(publicKeys.data(), publicKeys.size(), "Public key table written by kpxsign keytable",
                            &table))
    return Fail(kKeyError, "the keys do not fit the slots (1-4: 1024-bit, 5-10: 2048-bit)");
  if (const int status = WriteText(out->second, table, false)) return status;
  printf("wrote the key table to %s\n", Narrow(out->second).c_str());
  return kOk;
}
