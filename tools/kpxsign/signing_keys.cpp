/*
 * Fills a sign plan's keys from the command line. For each of at most two kinds, LoadSigningKey
 * needs exactly one of a key option or a dev-slot option under that kind's prefix, and loads one
 * of three things: a key file, a development key, or a token signer opened through TokenAccess
 * when the value is a "pkcs11:" URI. If any kind got a token signer, every kind gets an entry in
 * plan->signers. File keys are wrapped as FileKeySigner and adopted by the TokenAccess, so the
 * plan signs through a single list.
 */
#include "tools/kpxsign/signing_keys.h"

#include <cwchar>
#include <memory>

#include "tools/pkcs11/pkcs11_uri.h"
#include "tools/signing/development_keys.h"

namespace {

// An absent option gives an empty string, so TokenKeyOptions sees an option that was not given as
// empty.
std::wstring OptionOr(const KpxsignArguments& args, const wchar_t* name) {
  auto found = args.options.find(name);
  return found == args.options.end() ? std::wstring() : found->second;
}

// The key named by --<prefix>key KEYFILE|URI or --<prefix>dev-slot N: a file
// or development key into *key, or a token key as *signer.
KeysOutcome LoadSigningKey(const KpxsignArguments& args, const std::wstring& prefix, bool developmentKeys,
                           TokenAccess* tokens, DsaPrivateKey* key, const DigestSigner** signer,
                           std::string* error) {
  auto keyFile = args.options.find(prefix + L"key");
  auto devSlot = args.options.find(prefix + L"dev-slot");
  const std::string names = developmentKeys ? "--" + Narrow(prefix) + "key KEYFILE and --" + Narrow(prefix) +
                                                  "dev-slot N"
                                            : "--" + Narrow(prefix) + "key KEYFILE";
  // Both present and both absent compare equal, so either case fails; for example, --key together
  // with --dev-slot is refused, and so is neither.
  if ((keyFile == args.options.end()) == (devSlot == args.options.end())) {
    *error = "give exactly one of " + names;
    return KeysOutcome::kKey;
  }
  // The URI test comes before the file read, so a "pkcs11:" value is never opened as a path.
  if (keyFile != args.options.end() && IsPkcs11Uri(Narrow(keyFile->second))) {
    const TokenKeyOptions options = {OptionOr(args, L"pkcs11-module"), OptionOr(args, L"pin-file")};
    const TokenKeyFailure failure = tokens->Open(keyFile->second, options, signer, error);
    if (failure == TokenKeyFailure::None) return KeysOutcome::kLoaded;
    // Only a Usage failure, such as a malformed URI or no module named, becomes kUsage; every
    // other token failure becomes kKey.
    return failure == TokenKeyFailure::Usage ? KeysOutcome::kUsage : KeysOutcome::kKey;
  }
  if (keyFile != args.options.end()) {
    if (ReadKeyFile(keyFile->second, key)) return KeysOutcome::kLoaded;
    *error = "cannot read a valid key from " + Narrow(keyFile->second);
    return KeysOutcome::kKey;
  }
#if KPXSIGN_DEVELOPMENT_KEYS
  // The slot is read as a decimal number; the error message below quotes the text as given.
  const uint32_t slot = static_cast<uint32_t>(wcstoul(devSlot->second.c_str(), nullptr, 10));
  if (GetDevelopmentKey(slot, key)) return KeysOutcome::kLoaded;
#endif
  *error = "no development key for slot " + Narrow(devSlot->second);
  // Reached when development keys are not built in, or when the slot has no key.
  return KeysOutcome::kKey;
}

}  // namespace

KeysOutcome LoadSigningKeys(const KpxsignArguments& args, bool developmentKeys, SignPlan* plan,
                            TokenAccess* tokens, std::string* error) {
  // Index 0 reads --key or --dev-slot, and index 1 reads --v1-key or --v1-dev-slot.
  static const wchar_t* const kPrefixes[] = {L"", L"v1-"};
  const size_t count = plan->kinds.size();
  // Every kind gets a key slot, even one a token fills, so plan->keys[i] exists for each i the
  // loop and the adoption touch.
  plan->keys.assign(count, DsaPrivateKey());
  std::vector<const DigestSigner*> tokenSigners(count, nullptr);
  bool anyToken = false;
  for (size_t i = 0; i < count && i < 2; ++i) {
    const KeysOutcome outcome =
        LoadSigningKey(args, kPrefixes[i], developmentKeys, tokens, &plan->keys[i], &tokenSigners[i], error);
    // The first failure returns at once; token keys opened before it stay owned by *tokens.
    if (outcome != KeysOutcome::kLoaded) return outcome;
    anyToken = anyToken || tokenSigners[i] != nullptr;
  }
  // With no token key, plan->signers is left as it was and the plan signs with plan->keys.
  if (!anyToken) return KeysOutcome::kLoaded;
  // A file key beside a token key signs through the same list, as before.
  plan->signers.clear();
  for (size_t i = 0; i < count; ++i) {
    // The FileKeySigner is handed to *tokens, which keeps it alive as long as the token keys it
    // signs beside.
    if (!tokenSigners[i]) tokenSigners[i] = tokens->Adopt(std::make_unique<FileKeySigner>(plan->keys[i]));
    plan->signers.push_back(tokenSigners[i]);
  }
  return KeysOutcome::kLoaded;
}
