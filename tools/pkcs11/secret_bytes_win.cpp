/*
 * Zeroes a secret with SecureZeroMemory, a call the compiler does not optimise away.
 */
#include <windows.h>

#include "tools/pkcs11/secret_bytes.h"

void WipeSecret(void* bytes, size_t count) { SecureZeroMemory(bytes, count); }
