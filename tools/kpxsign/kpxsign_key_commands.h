// kpxsign's key commands: keygen (a key file, or a pair made inside a token),
// pubkey (a token key's public half as PEM) and keytable (from key files and
// token objects). Each returns the command's exit status.
#pragma once

#include "tools/kpxsign/kpxsign_arguments.h"

int KeyGen(const KpxsignArguments& args);
int PublicKey(const KpxsignArguments& args);
int KeyTable(const KpxsignArguments& args);
