/*
 * Windows side of the file layer. InputFile keeps a read handle that other openers may share only
 * for reading, and reads it at explicit offsets. Output goes to a ".kpxsign-partial" file beside
 * the target, is written from a ByteSource and flushed, then is moved over the target with
 * write-through. WriteFileAtomically does both steps and closes a given input between them, since
 * that input's open handle would stand in the way of replacing its file. StageReplacement only
 * writes the copy; CommitReplacements later moves a batch of copies, recording one error string
 * for each.
 */
#include "tools/kpxsign/file_bytes.h"

#include <windows.h>

#include <algorithm>

#include "cmnos/scoped_handle_win.h"
#include "tools/kpxsign/patched_source.h"

namespace {

// Only the numeric code is reported; no message text is looked up.
std::string SystemMessage(DWORD error) { return "system error " + std::to_string(error); }

// WriteFile may write less than asked, so the loop goes on from where it stopped. A call that
// succeeds with zero bytes written counts as failure, so the loop cannot spin forever.
bool WriteAll(HANDLE file, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    DWORD written = 0;
    if (!WriteFile(file, bytes + done, static_cast<DWORD>(count - done), &written, nullptr) || written == 0)
      return false;
    done += written;
  }
  return true;
}

// Copies the source a piece at a time and flushes.
bool CopySourceTo(HANDLE file, const ByteSource& source, bool* readFailed) {
  // readFailed tells the caller whether a failure came from reading the source rather than
  // writing. The flush puts the data on the disk before any move makes it visible under the real
  // name.
  return CopySource(
             source, [file](const uint8_t* bytes, size_t count) { return WriteAll(file, bytes, count); },
             readFailed) &&
         FlushFileBuffers(file) != 0;
}

// handle_ is stored as an integer, and this turns it back into a HANDLE.
HANDLE HandleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

InputFile::~InputFile() { Close(); }

// Safe to repeat: the handle is reset to INVALID_HANDLE_VALUE and the size to zero, so a later
// Close or the destructor closes nothing twice.
void InputFile::Close() {
  ReleaseHeld();
  if (HandleOf(handle_) != INVALID_HANDLE_VALUE) CloseHandle(HandleOf(handle_));
  handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  size_ = 0;
}

// The current handle is given up only after the new file has opened and passed the size check, so
// a failed Open leaves the old state as it was. The scoped handle closes the new file on the early
// returns. fileSize is filled in even when the file is too large.
ReadResult InputFile::Open(const std::wstring& path, uint64_t* fileSize) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.is_valid() || !GetFileSizeEx(file.get(), &size)) return ReadResult::kCannotRead;
  if (fileSize) *fileSize = static_cast<uint64_t>(size.QuadPart);
  if (static_cast<uint64_t>(size.QuadPart) > kMaxFileBytes) return ReadResult::kTooLarge;
  Close();
  handle_ = reinterpret_cast<intptr_t>(file.release());
  size_ = static_cast<uint64_t>(size.QuadPart);
  // Clears an earlier read error, so a reused InputFile starts clean.
  failed_ = false;
  return ReadResult::kRead;
}

// Returns the count read, or -1 on a failed call. Example: offset 0x100000005 splits into Offset 5
// and OffsetHigh 1.
int64_t InputFile::ReadSome(uint64_t offset, uint8_t* buffer, size_t count) const {
  // A positional read: the overlapped offset on a synchronous handle.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(HandleOf(handle_), buffer, static_cast<DWORD>(count), &read, &at)) return -1;
  return read;
}

// True for a folder as well, since any readable attributes count.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, bool mustBeNew,
                         std::string* error) {
  return WriteFileAtomically(path, MemorySource(bytes), mustBeNew, error);
}

namespace {

// Checks the target, then writes the bytes to the temporary file beside it
// and flushes them to the disk. Nothing is left behind on failure.
bool WriteTemporary(const std::wstring& path, const ByteSource& bytes, bool mustBeNew, std::wstring* temporary,
                    std::string* error) {
  // Attributes are read once. INVALID means there is no usable file, so neither check refuses in
  // that case.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (mustBeNew && attributes != INVALID_FILE_ATTRIBUTES) {
    *error = "the file already exists";
    return false;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *error = "the file is read-only; it is left as it is";
    return false;
  }
  *temporary = path + L".kpxsign-partial";
  ScopedFileHandle file(CreateFileW(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) {
    *error = "cannot create the output file (" + SystemMessage(GetLastError()) + ")";
    return false;
  }
  bool readFailed = false;
  if (!CopySourceTo(file.get(), bytes, &readFailed)) {
    *error = readFailed ? "cannot read the input again to write the output file"
                        : "cannot write the output file (" + SystemMessage(GetLastError()) + ")";
    // The handle is closed before the delete, since the copy is open with share mode 0.
    file.reset();
    DeleteFileW(temporary->c_str());
    return false;
  }
  return true;
}

// Write-through: the move is on the disk when it returns, which is what the
// build host gets from flushing the folder.
bool MoveInPlace(const std::wstring& temporary, const std::wstring& path, bool mustBeNew, std::string* error) {
  // Without REPLACE_EXISTING, a mustBeNew move fails if the target appeared after the existence
  // check.
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (mustBeNew ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (MoveFileExW(temporary.c_str(), path.c_str(), flags)) return true;
  *error = "cannot put the output file in place (" + SystemMessage(GetLastError()) + ")";
  // The copy is deleted on failure, so no partial file remains; the target is untouched.
  DeleteFileW(temporary.c_str());
  return false;
}

}  // namespace

bool StageReplacement(const std::wstring& path, const ByteSource& bytes, StagedReplacement* out,
                      std::string* error) {
  std::wstring temporary;
  // Staging always replaces an existing target; only a read-only one is refused.
  if (!WriteTemporary(path, bytes, false, &temporary, error)) return false;
  *out = {path, temporary};
  return true;
}

void CommitReplacements(const std::vector<const StagedReplacement*>& staged, std::vector<std::string>* errors) {
  errors->assign(staged.size(), std::string());
  // Each move is independent: a failure fills its own error string and the loop goes on. Entries
  // for successful moves stay empty.
  for (size_t i = 0; i < staged.size(); ++i) MoveInPlace(staged[i]->temporary, staged[i]->path, false, &(*errors)[i]);
}

bool WriteFileAtomically(const std::wstring& path, const ByteSource& bytes, bool mustBeNew, std::string* error,
                         InputFile* input) {
  std::wstring temporary;
  if (!WriteTemporary(path, bytes, mustBeNew, &temporary, error)) return false;
  // The input is closed only once the copy has been written and flushed; if writing fails, the
  // input stays open and usable.
  if (input) input->Close();
  return MoveInPlace(temporary, path, mustBeNew, error);
}
