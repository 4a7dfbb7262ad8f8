// The SHA-extensions transform is chosen only after it has computed known
// answers on this processor, under the runtime's structured-exception guard.
#pragma once

#include "signature/digest/digest_runtime.h"
#include "signature/digest/sha256_transform.h"

// True when `transform` gives the known states for a one-block and a
// two-block message. Runs through `invoke`, so a transform that faults (an
// instruction the processor lacks) fails instead of ending the process;
// false without an invoker.
bool Sha256TransformPassesSelfTest(Sha256TransformFn transform, GuardedInvokerFn invoke);

// Called at attach after SetDigestRuntime, with whether the processor reports
// usable SHA extensions. Records in the runtime whether the SHA-extensions
// transform may be chosen (reported and self-tested) and returns that.
bool SetDigestShaExtensions(bool reported);
