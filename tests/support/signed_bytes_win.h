// Bytes signed with the development keys the way the signing tool signs them
// (the digest the kind prescribes, a DSA signature, the block), made without
// the tool: for the tests of the layers below it.
#pragma once

#include <cstdint>
#include <vector>

#include "signature/dsa/key_table.h"
#include "signature/signature_block.h"

// `original` followed by a block of `kind` signed with the development key of
// `slot`. The digest routines need the OS support library's digest runtime
// where there is one (link initialised_library).
std::vector<uint8_t> SignedWithDevelopmentKey(const std::vector<uint8_t>& original, SignatureKind kind, KeySlot slot);
