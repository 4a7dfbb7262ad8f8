// WOW64 file-system redirection around a single file-system call.
#pragma once

#include <windows.h>

// Whether a file-system call sees the native system folder (kDisable, the
// library's default) or the folder the loader of a 32-bit process would use.
enum class FsRedirection { kDisable, kKeep };

// Switches redirection off for the lifetime of the object when asked to and
// when the entry point was resolved (WOW64 processes only); switches it back
// on afterwards. GetLastError() survives the restore.
class ScopedFsRedirection {
 public:
  explicit ScopedFsRedirection(FsRedirection policy);
  ~ScopedFsRedirection();
  ScopedFsRedirection(const ScopedFsRedirection&) = delete;
  ScopedFsRedirection& operator=(const ScopedFsRedirection&) = delete;

 private:
  bool switchedOff_ = false;
};
