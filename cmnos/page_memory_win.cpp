/*
 * Thin wrappers over VirtualAlloc and VirtualFree that return a Win32 error code, with 0 meaning
 * success.
 */
#include "cmnos/page_memory_win.h"

#include <windows.h>

uint32_t AllocatePages(void** base, size_t size, uint32_t allocationType, uint32_t protection) {
  if (!base || size == 0) return ERROR_INVALID_PARAMETER;
  void* pages = VirtualAlloc(*base, size, allocationType, protection);
  // On failure *base keeps its previous value.
  if (!pages) return GetLastError();
  *base = pages;
  return 0;
}

uint32_t ReleasePages(void* base, size_t size, uint32_t freeType) {
  if (!base) return ERROR_INVALID_PARAMETER;
  if (freeType & MEM_RELEASE) size = 0;
  return VirtualFree(base, size, freeType) ? 0 : GetLastError();
}
