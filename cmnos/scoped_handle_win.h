// Move-only owners of Win32 handles: every path that takes a handle releases it.
// Resetting keeps GetLastError() intact, so closing a handle on an error path
// does not overwrite the error being reported.
#pragma once

#include <windows.h>

#include <utility>

template <typename T, typename Traits>
class ScopedGeneric {
 public:
  ScopedGeneric() = default;
  explicit ScopedGeneric(T value) : value_(value) {}
  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ~ScopedGeneric() { reset(); }

  bool is_valid() const { return value_ != Traits::InvalidValue(); }
  T get() const { return value_; }

  void reset(T value = Traits::InvalidValue()) {
    if (value_ != Traits::InvalidValue()) {
      const DWORD error = GetLastError();
      Traits::Free(value_);
      SetLastError(error);
    }
    value_ = value;
  }

  T release() { return std::exchange(value_, Traits::InvalidValue()); }

 private:
  T value_ = Traits::InvalidValue();
};

// Files use INVALID_HANDLE_VALUE as their failure value.
struct ScopedFileHandleTraits {
  static HANDLE InvalidValue() { return INVALID_HANDLE_VALUE; }
  static void Free(HANDLE handle) { CloseHandle(handle); }
};
using ScopedFileHandle = ScopedGeneric<HANDLE, ScopedFileHandleTraits>;

// Mappings, events, threads, processes, tokens use null.
struct ScopedKernelHandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static void Free(HANDLE handle) { CloseHandle(handle); }
};
using ScopedKernelHandle = ScopedGeneric<HANDLE, ScopedKernelHandleTraits>;

struct ScopedRegistryKeyTraits {
  static HKEY InvalidValue() { return nullptr; }
  static void Free(HKEY key) { RegCloseKey(key); }
};
using ScopedRegistryKey = ScopedGeneric<HKEY, ScopedRegistryKeyTraits>;

struct ScopedModuleTraits {
  static HMODULE InvalidValue() { return nullptr; }
  static void Free(HMODULE module) { FreeLibrary(module); }
};
using ScopedModule = ScopedGeneric<HMODULE, ScopedModuleTraits>;
