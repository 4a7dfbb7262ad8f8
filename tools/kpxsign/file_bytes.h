// File reads and all-or-nothing writes for the signing tool, one
// implementation per platform (file_bytes_win.cpp, file_bytes_posix.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signature/byte_source.h"

// The most bytes a file may hold for the tools to take it: the program
// verifies at most 4 GiB - 1 signed bytes.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

enum class ReadResult { kRead, kCannotRead, kTooLarge };

bool FileExists(const std::wstring& path);

// An input file held open and read at any offset, never held in memory.
class InputFile : public ByteSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // kTooLarge (with the size in *size) for a file of more than kMaxFileBytes
  // bytes; kCannotRead for anything but a regular file that opens.
  ReadResult Open(const std::wstring& path, uint64_t* size = nullptr);

  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t count) const override;
  const uint8_t* View(uint64_t offset, size_t count) const override;
  bool failed() const override { return failed_; }
  // Reads the whole file into memory once when it has at most `limit` bytes,
  // so that everything read from here on (the digest, then the signed copy)
  // is the same bytes and the file is read once. False when the file is
  // larger (reads go on to the file) or the read fails (failed() says so).
  bool Hold(uint64_t limit);
  // Reads fail from here on.
  void Close();

 private:
  // Gives the held bytes' memory back to the thread for its next file.
  void ReleaseHeld();

  // One positional read of at most `count` bytes: how many it gave, 0 at the
  // end of the file, negative on an error (each platform's file layer).
  int64_t ReadSome(uint64_t offset, uint8_t* buffer, size_t count) const;

  intptr_t handle_ = -1;  // a descriptor, or a HANDLE on Windows
  uint64_t size_ = 0;
  mutable bool failed_ = false;
  std::unique_ptr<uint8_t[]> held_;  // the whole file, once Hold has read it
  size_t heldCapacity_ = 0;
};

// The largest file a signing worker holds in memory whole (InputFile::Hold);
// larger files are read twice, a piece at a time.
constexpr uint64_t kHeldFileLimit = 16u << 20;

// Reads the whole file (the tests; the tool itself reads through InputFile).
// kTooLarge (with the size in *size) for a file of more than kMaxFileBytes
// bytes. More than the process can hold throws std::bad_alloc.
inline ReadResult ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, uint64_t* size = nullptr) {
  InputFile file;
  const ReadResult opened = file.Open(path, size);
  if (opened != ReadResult::kRead) return opened;
  return ReadAll(file, bytes) ? ReadResult::kRead : ReadResult::kCannotRead;
}

inline bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  return ReadFileBytes(path, bytes) == ReadResult::kRead;
}

// Writes the bytes to a temporary file in the folder of `path`, flushes it to
// the disk and then moves it over `path`, so a failure never leaves a
// half-written file. With mustBeNew, an existing file is left alone and the
// call fails; a read-only file is never replaced.
bool WriteFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, bool mustBeNew,
                         std::string* error);
// The same with the bytes of a source, copied a piece at a time. `input`,
// when given, is closed once the copy is written and before it is moved in
// place: the source may read the file at `path` itself, and Windows does not
// replace a file that is open.
bool WriteFileAtomically(const std::wstring& path, const ByteSource& bytes, bool mustBeNew, std::string* error,
                         InputFile* input = nullptr);

// A signed copy written beside the file it replaces and not yet in place:
// many files are written first, made durable together and then moved in
// place (CommitReplacements), so a run pays for the disk once, not per file.
struct StagedReplacement {
  std::wstring path;       // the file it replaces (or creates)
  std::wstring temporary;  // the written copy beside it
};

// Writes the bytes to a temporary file beside `path` (it keeps the mode of
// the file it replaces). Refuses a read-only file as WriteFileAtomically
// does. On failure nothing is left behind and *error says why. The input the
// bytes are read from must be closed before the commit (Windows does not
// replace a file that is open).
bool StageReplacement(const std::wstring& path, const ByteSource& bytes, StagedReplacement* out,
                      std::string* error);

// Puts every staged copy in place: first all their data on the disk (one
// flush of each file system they are on; under Windows each copy was flushed
// as it was written), then each moved over its file in the given order, then
// each folder flushed once. After a crash at any point each file is the old
// one or the new one, whole. (*errors)[i] is empty when staged[i] is in
// place; otherwise it says why and the copy is removed, the file untouched.
void CommitReplacements(const std::vector<const StagedReplacement*>& staged, std::vector<std::string>* errors);
