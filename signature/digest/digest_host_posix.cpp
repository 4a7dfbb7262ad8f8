// The hash engine on the build host: none (the VIA engine's instructions are
// 32-bit Windows code), so the SHA-256 dispatch never reaches it there.
#include "signature/digest/hash_engine.h"

HashEngineOps ReplaceHashEngineOps(const HashEngineOps&) { return HashEngineOps{}; }

HashEngineStage* CreateHashEngineStage(uint32_t) { return nullptr; }

void ReleaseHashEngineStage(HashEngineStage*) {}

size_t RunHashEngine(HashEngineStage*, uint32_t[8], const uint8_t*, size_t) { return 0; }
