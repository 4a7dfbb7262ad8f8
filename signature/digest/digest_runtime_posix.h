// The digest runtime on the build host, where no OS support library attaches:
// the same processor rules as the Windows build (feature word, SHA
// extensions with their self-test), so SHA-256 takes the same transforms.
#pragma once

// Detects this processor's features and hands them, with the C allocators,
// to the digest module. Call once before the first digest; without it the
// digests use the portable transform.
void AttachDigestRuntime();
