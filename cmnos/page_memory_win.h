// Page allocation for the digest module's staging buffers.
#pragma once

#include <cstddef>
#include <cstdint>

// VirtualAlloc at *base (normally null) and stores the base there. Returns 0,
// 87 for a null `base` or a zero size, or GetLastError().
uint32_t AllocatePages(void** base, size_t size, uint32_t allocationType, uint32_t protection);

// VirtualFree; the size is passed as 0 when `freeType` has MEM_RELEASE, as
// VirtualFree requires. Returns 0, 87 for a null address, or GetLastError().
uint32_t ReleasePages(void* base, size_t size, uint32_t freeType);
