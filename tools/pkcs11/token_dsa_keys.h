// DSA keys made and read inside a token: the pair generated there (the
// private half sensitive and never extractable), and the public half read
// back for a key table or an export.
#pragma once

#include <string>

#include "tools/pkcs11/token_session.h"
#include "tools/signing/dsa_private_key.h"

// Generates domain parameters of `primeBits` (1024: 160-bit q, 2048: 256-bit
// q) and a key pair over them in the token, both halves labelled and
// identified as the URI's object= and id= say. False with *error when the URI
// names no object label, an object with that label or id is there already,
// or the token fails.
bool GenerateTokenDsaKey(const TokenSession& session, const Pkcs11Uri& uri, unsigned primeBits, std::string* error);

// The public key the URI names: p, q, g and y into *out (x stays empty).
// False with *error for none, several, or one that is not DSA.
bool ReadTokenDsaPublicKey(const TokenSession& session, const Pkcs11Uri& uri, DsaPrivateKey* out,
                           std::string* error);
