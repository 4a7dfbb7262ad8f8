#include "tools/kpxsign/file_bytes.h"

#include <windows.h>

#include <algorithm>

#include "cmnos/scoped_handle.h"

namespace {

std::string SystemMessage(DWORD error) { return "system error " + std::to_string(error); }

bool WriteAll(HANDLE file, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 24));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return FlushFileBuffers(file) != 0;
}

}  // namespace

ReadResult ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, uint64_t* fileSize) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file.is_valid() || !GetFileSizeEx(file.get(), &size)) return ReadResult::kCannotRead;
  if (fileSize) *fileSize = static_cast<uint64_t>(size.QuadPart);
  if (static_cast<uint64_t>(size.QuadPart) > kMaxFileBytes) return ReadResult::kTooLarge;
  // More than this process can hold throws std::bad_alloc, which the command
  // line reports.
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD read = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes->size() - done, 1u << 24));
    if (!ReadFile(file.get(), bytes->data() + done, chunk, &read, nullptr) || read == 0)
      return ReadResult::kCannotRead;
    done += read;
  }
  return ReadResult::kRead;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WriteFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, bool mustBeNew,
                         std::string* error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (mustBeNew && attributes != INVALID_FILE_ATTRIBUTES) {
    *error = "the file already exists";
    return false;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    *error = "the file is read-only; it is left as it is";
    return false;
  }
  const std::wstring temporary = path + L".kpxsign-partial";
  {
    ScopedFileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_valid()) {
      *error = "cannot create the output file (" + SystemMessage(GetLastError()) + ")";
      return false;
    }
    if (!WriteAll(file.get(), bytes)) {
      *error = "cannot write the output file (" + SystemMessage(GetLastError()) + ")";
      file.reset();
      DeleteFileW(temporary.c_str());
      return false;
    }
  }
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (mustBeNew ? 0 : MOVEFILE_REPLACE_EXISTING);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), flags)) {
    *error = "cannot put the output file in place (" + SystemMessage(GetLastError()) + ")";
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}
