// Real files for the file-layer and verifier tests: pattern bytes, whole and
// sparse files, truncation from outside Windows, file identities, and system
// calls replaced for failures the system cannot be made to produce.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmnos/files/file_identity_win.h"
#include "tests/support/test_paths_win.h"

// Bytes that differ from offset to offset with no short period, so that a
// window read from the wrong offset never compares equal.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1);



// Truncates the file from outside the Windows layer (as another system
// writing to a shared folder would), which Windows itself refuses while a
// view of the file exists. Works under Wine only: false elsewhere, or when
// the size did not change within a few seconds.
bool TruncateFromOutside(const std::wstring& path, uint64_t size);

// Makes a file of `size` bytes (sparse where the system allows) holding
// `marker` at each offset in `at`, zeros elsewhere.
void WriteSparseFile(const std::wstring& path, uint64_t size, const std::vector<uint64_t>& at,
                     const std::vector<uint8_t>& marker);

// Replaces, while it lives, this program's import of one function of a system
// library with a stand-in, for failures the system cannot be made to produce
// (the library's code calls the system through these imports). active() is
// false when the import was not found; original() is the function replaced.
class ScopedImportReplacement {
 public:
  ScopedImportReplacement(const char* library, const char* function, void* replacement);
  ~ScopedImportReplacement();
  ScopedImportReplacement(const ScopedImportReplacement&) = delete;
  ScopedImportReplacement& operator=(const ScopedImportReplacement&) = delete;

  bool active() const { return slot_ != nullptr; }
  void* original() const { return original_; }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

// The identity of the file a path names now (an attribute open, any sharing).
FileIdentity IdentityOf(const std::wstring& path);

// What a stand-in for a system call records and answers: one value of each
// call (an access mask, a protection), and the refusal of every call whose
// value holds one of the refused bits. The other calls go to the original.
struct RefusingCallLog {
  void* original = nullptr;
  unsigned long refusedBits = 0;
  unsigned long refusal = 0;  // the error code of a refused call
  std::vector<unsigned long> values;

  // Records the value; true, with the error set, when the call is refused.
  bool Refuses(unsigned long value);
  template <typename Function>
  Function Original() const {
    return reinterpret_cast<Function>(original);
  }
};
