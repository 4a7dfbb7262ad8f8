/*
 * Zeroes a secret with explicit_bzero, a call the compiler does not drop as a dead store.
 */
#include <string.h>

#include "tools/pkcs11/secret_bytes.h"

void WipeSecret(void* bytes, size_t count) { explicit_bzero(bytes, count); }
