#include "cmnos/heap_block_win.h"

namespace {

HeapAllocFn g_replacement = nullptr;

}  // namespace

static_assert(sizeof(CRITICAL_SECTION) == 24, "the locks are 24-byte heap blocks");

void* AllocateHeapBlock(size_t bytes) {
  if (g_replacement) return g_replacement(bytes);
  return HeapAlloc(GetProcessHeap(), 0, bytes);
}

void FreeHeapBlock(void* block) {
  if (block) HeapFree(GetProcessHeap(), 0, block);
}

HeapAllocFn ReplaceHeapAllocatorForTesting(HeapAllocFn allocator) {
  HeapAllocFn previous = g_replacement;
  g_replacement = allocator;
  return previous;
}

CRITICAL_SECTION* NewHeapCriticalSection() {
  auto* section = static_cast<CRITICAL_SECTION*>(AllocateHeapBlock(sizeof(CRITICAL_SECTION)));
  if (section) InitializeCriticalSection(section);
  return section;
}

void DeleteHeapCriticalSection(CRITICAL_SECTION*& section) {
  if (!section) return;
  DeleteCriticalSection(section);
  FreeHeapBlock(section);
  section = nullptr;
}
