// What the OS support library hands to the digest module at attach: processor
// features, page size, allocators and the guarded-callback invoker.
#pragma once

#include <cstddef>
#include <cstdint>

// A callback and its one pointer-sized user value, run by the invoker under a
// structured-exception guard.
struct GuardedCallback {
  uint32_t (*callback)(void* user);
  void* user;
};

using ByteAllocFn = void* (*)(size_t size);
using ByteFreeFn = void (*)(void* block);
using ByteResizeFn = void* (*)(void* block, size_t size);
// In/out base (the requested base, normally null), size, allocation type, protection.
using PageAllocFn = uint32_t (*)(void** base, size_t size, uint32_t allocationType, uint32_t protection);
using PageFreeFn = uint32_t (*)(void* base, size_t size, uint32_t freeType);
// 160 for a null record or callback, 42003 when the callback faulted, else its result.
using GuardedInvokerFn = uint32_t (*)(const GuardedCallback* call);

struct DigestRuntime {
  uint32_t cpuFeatures = 0;
  uint32_t pageSize = 0;
  ByteAllocFn alloc = nullptr;
  ByteFreeFn free = nullptr;
  ByteResizeFn resize = nullptr;
  PageAllocFn pageAlloc = nullptr;
  PageFreeFn pageFree = nullptr;
  GuardedInvokerFn invokeGuarded = nullptr;
  // Not part of the feature word: set by SetDigestShaExtensions once the
  // processor reports the SHA extensions and their transform passed its
  // self-test. The transform is then chosen ahead of the SIMD ones.
  bool shaExtensions = false;
};

// Stores each argument that is nonzero or non-null into the module's copy; returns 0.
uint32_t SetDigestRuntime(uint32_t cpuFeatures, uint32_t pageSize, ByteAllocFn alloc, ByteFreeFn free,
                          ByteResizeFn resize, PageAllocFn pageAlloc, PageFreeFn pageFree,
                          GuardedInvokerFn invokeGuarded);

// The module's current copy (read-only after attach).
const DigestRuntime& GetDigestRuntime();

// Replaces the whole copy, null members included, and returns the previous
// one. For tests that run the digests with a forced feature word or with
// counting allocators; never called while a digest is running.
DigestRuntime ReplaceDigestRuntime(const DigestRuntime& runtime);
