// Process-heap blocks of the library: the global lock, the view lock and the
// view registry all come from here, so a test can make one of them fail.
#pragma once

#include <windows.h>

#include <cstddef>

using HeapAllocFn = void* (*)(size_t bytes);

// HeapAlloc(GetProcessHeap(), 0, bytes), or the test's replacement.
void* AllocateHeapBlock(size_t bytes);
void FreeHeapBlock(void* block);

// Replaces the allocator behind AllocateHeapBlock (null restores the process
// heap) and returns the previous replacement. For tests only.
HeapAllocFn ReplaceHeapAllocatorForTesting(HeapAllocFn allocator);

// A critical section in a 24-byte heap block, or null when the block cannot
// be allocated.
CRITICAL_SECTION* NewHeapCriticalSection();

// Deletes the section, returns its block and clears the pointer; null is fine.
void DeleteHeapCriticalSection(CRITICAL_SECTION*& section);
