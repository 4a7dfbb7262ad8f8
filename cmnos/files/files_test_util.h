// Real files for the file-layer tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Bytes that differ from offset to offset with no short period, so that a
// window read from the wrong offset never compares equal.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed = 1);

void WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);

// A scratch folder that is removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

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
