// The block search (block_locator.h) over the Windows file object.
#pragma once

#include "signature/block_locator.h"

// Opens the file, looks for a binary trailer and then, only when there is
// none, for a text block. False when the file cannot be opened or holds no
// usable block.
bool LocateSignatureBlock(const wchar_t* path, SignatureBlock* block);

class CGenericFile;
// The same search in a file the caller has opened (and may check first).
bool LocateSignatureBlockIn(CGenericFile& file, SignatureBlock* block);
