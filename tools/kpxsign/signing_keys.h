// The keys of a sign command: --key and --v1-key (a key file or a "pkcs11:"
// URI) or --dev-slot and --v1-dev-slot, put into the plan.
#pragma once

#include <string>

#include "tools/kpxsign/kpxsign_arguments.h"
#include "tools/kpxsign/sign_plan.h"
#include "tools/kpxsign/token_access.h"

enum class KeysOutcome {
  kLoaded,
  kUsage,  // the options do not name the keys, or a URI is malformed
  kKey,    // a key cannot be read or opened
};

// Fills plan->keys (file and development keys: the plan signs as before) for
// plan->kinds, the first key from the options with `prefix` "" and the second
// from "v1-". When a token key is among them, plan->signers holds one signer
// per kind, owned by *tokens (or by the plan's keys), and the token keys stay
// open while *tokens lives. *error says why otherwise.
KeysOutcome LoadSigningKeys(const KpxsignArguments& args, bool developmentKeys, SignPlan* plan,
                            TokenAccess* tokens, std::string* error);
