#include "signature/digest/sha256_transform.h"

#include "signature/digest/digest_runtime.h"

namespace {
Sha256TransformFn g_forced = nullptr;
}

Sha256TransformFn ChooseSha256Transform(uint32_t cpuFeatures) {
  if (!(cpuFeatures & kCpuSsse3)) return &Sha256TransformSse2;
  // The AVX variant is kept to Intel processors, as the choice prescribes;
  // XOP processors (which would come first) have no variant of their own.
  if ((cpuFeatures & kCpuAvx) && (cpuFeatures & kCpuIntelAvx)) return &Sha256TransformAvx;
  return &Sha256TransformSsse3;
}

Sha256TransformFn SelectSha256Transform() {
  if (g_forced) return g_forced;
  const DigestRuntime& runtime = GetDigestRuntime();
  if (!(runtime.cpuFeatures & kCpuSse2)) return &Sha256TransformPortable;
  if (runtime.shaExtensions) return &Sha256TransformShaExtensions;
  return ChooseSha256Transform(runtime.cpuFeatures);
}

void ForceSha256Transform(Sha256TransformFn transform) { g_forced = transform; }
