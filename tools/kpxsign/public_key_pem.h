// A DSA public key as the PEM text other tools read ("PUBLIC KEY": the
// SubjectPublicKeyInfo of p, q, g and y), so that a key kept in a token can be
// handed out and checked with OpenSSL.
#pragma once

#include <string>

#include "tools/signing/dsa_private_key.h"

std::string FormatPublicKeyPem(const DsaPrivateKey& key);
