// The digests on the build host: the portable SHA-256 transform and no hash
// engine. The feature word stays 0 there (nothing attaches the OS support
// library), so neither is ever asked for; these keep the Windows-only
// transforms and the engine's instructions out of the host build.
#include "signature/digest/hash_engine.h"
#include "signature/digest/sha256_transform.h"

Sha256TransformFn SelectSha256Transform() { return &Sha256TransformPortable; }

void ForceSha256Transform(Sha256TransformFn) {}

HashEngineOps ReplaceHashEngineOps(const HashEngineOps&) { return HashEngineOps{}; }

HashEngineStage* CreateHashEngineStage(uint32_t) { return nullptr; }

void ReleaseHashEngineStage(HashEngineStage*) {}

size_t RunHashEngine(HashEngineStage*, uint32_t[8], const uint8_t*, size_t) { return 0; }
