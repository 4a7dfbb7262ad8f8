#include "signature/digest/digest_runtime_posix.h"

#include <unistd.h>

#include <cstdlib>

#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "cmnos/seh_guard.h"
#include "signature/digest/digest_runtime.h"
#include "signature/digest/sha256_extensions.h"

namespace {

uint32_t InvokeDirectly(const GuardedCallback* call) {
  if (!call || !call->callback) return 160;
  return RunGuarded(call->callback, call->user).result;
}

}  // namespace

void AttachDigestRuntime() {
  const uint32_t features = DetectCpuFeatures();
  SetDigestRuntime(features, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)), &std::malloc, &std::free, &std::realloc,
                   nullptr, nullptr, &InvokeDirectly);
  SetDigestShaExtensions(DetectShaExtensions(features));
}
