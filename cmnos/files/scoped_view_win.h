// Owners of mapped views and page allocations, on the same pattern as the
// handle owners: resetting keeps GetLastError() intact.
#pragma once

#include <windows.h>

#include "cmnos/scoped_handle_win.h"

struct ScopedViewTraits {
  static void* InvalidValue() { return nullptr; }
  static void Free(void* base) { UnmapViewOfFile(base); }
};
using ScopedView = ScopedGeneric<void*, ScopedViewTraits>;

struct ScopedPagesTraits {
  static void* InvalidValue() { return nullptr; }
  static void Free(void* base) { VirtualFree(base, 0, MEM_RELEASE); }
};
using ScopedPages = ScopedGeneric<void*, ScopedPagesTraits>;
