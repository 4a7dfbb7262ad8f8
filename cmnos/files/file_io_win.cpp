#include "cmnos/files/file_io_win.h"

#include <new>

#include "cmnos/cmnos_state_win.h"

namespace {

bool IsUsable(const FileHandleRecord* record) {
  return record && record->handle != INVALID_HANDLE_VALUE;
}

// SetFilePointer's failure value is also a valid low half of a large offset;
// only the thread's error tells them apart, so clear it before the call.
CmnStatus MoveFilePointer(HANDLE handle, int64_t distance, DWORD method, uint64_t* position) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(distance) >> 32);
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(handle, static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER) {
    const DWORD error = GetLastError();
    if (error != ERROR_SUCCESS) return error;
  }
  if (position) *position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return 0;
}

CmnStatus ShortReadStatus(uint32_t asked, uint32_t got, const uint32_t* bytesRead) {
  return (got < asked && !bytesRead) ? ERROR_NO_MORE_ITEMS : 0;
}

struct IoStatusBlock {
  LONG status;
  ULONG_PTR information;
};

}  // namespace

CmnStatus FileOpen(const wchar_t* path, FileOpenFlags flags, FileHandleRecord** out,
                   FsRedirection redirection) {
  if (!path || !*path || flags == 0 || !out) return ERROR_INVALID_PARAMETER;
  *out = nullptr;
  auto* record = new (std::nothrow) FileHandleRecord;
  if (!record) return ERROR_NOT_ENOUGH_MEMORY;

  const CreateFileRequest request = TranslateOpenFlags(flags);
  if (!request.supported) {
    delete record;
    return ERROR_CALL_NOT_IMPLEMENTED;
  }

  HANDLE handle;
  DWORD error;
  {
    ScopedFsRedirection bracket(redirection);
    handle = CreateFileW(path, request.access, request.share, nullptr, request.disposition,
                         request.flagsAndAttributes, nullptr);
    error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED && request.hasFallbackAccess) {
      handle = CreateFileW(path, request.fallbackAccess, request.share, nullptr, request.disposition,
                           request.flagsAndAttributes, nullptr);
      error = GetLastError();
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    delete record;
    return error;
  }
  if (request.moveToEnd) MoveFilePointer(handle, 0, FILE_END, nullptr);
  record->handle = handle;
  *out = record;
  return 0;
}

CmnStatus FileClose(FileHandleRecord* record) {
  if (!record) return ERROR_INVALID_PARAMETER;
  const HANDLE handle = record->handle;
  delete record;
  if (handle == INVALID_HANDLE_VALUE) return ERROR_INVALID_PARAMETER;
  CloseHandle(handle);
  return 0;
}

CmnStatus FileRead(FileHandleRecord* record, void* buffer, uint32_t count, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!IsUsable(record) || !buffer) return ERROR_INVALID_PARAMETER;
  if (count == 0) return 0;
  DWORD got = 0;
  if (!ReadFile(record->handle, buffer, count, &got, nullptr)) return GetLastError();
  if (bytesRead) *bytesRead = got;
  return ShortReadStatus(count, got, bytesRead);
}

CmnStatus FileSeek(FileHandleRecord* record, DWORD method, int64_t distance) {
  if (!IsUsable(record)) return ERROR_INVALID_PARAMETER;
  return MoveFilePointer(record->handle, distance, method, nullptr);
}

uint64_t FileTell(FileHandleRecord* record) {
  uint64_t position = kInvalidFileOffset;
  if (!IsUsable(record) || MoveFilePointer(record->handle, 0, FILE_CURRENT, &position) != 0)
    return kInvalidFileOffset;
  return position;
}

CmnStatus FileReadAt(FileHandleRecord* record, void* buffer, uint64_t offset, uint32_t count,
                     uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (!IsUsable(record) || !buffer) return ERROR_INVALID_PARAMETER;
  if (count == 0) return 0;

  uint32_t got = 0;
  if (NtReadFileFn ntReadFile = g_cmnos.entries.NtReadFile) {
    IoStatusBlock io{};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    const LONG status = ntReadFile(record->handle, nullptr, nullptr, nullptr, &io, buffer, count, &at, nullptr);
    if (status != 0) {
      RtlNtStatusToDosErrorFn convert = g_cmnos.entries.RtlNtStatusToDosError;
      const CmnStatus error = convert ? convert(status) : static_cast<CmnStatus>(status);
      if (error != 0) return error;
    }
    got = static_cast<uint32_t>(io.information);
  } else {
    CmnStatus status = MoveFilePointer(record->handle, static_cast<int64_t>(offset), FILE_BEGIN, nullptr);
    if (status != 0) return status;
    DWORD read = 0;
    if (!ReadFile(record->handle, buffer, count, &read, nullptr)) return GetLastError();
    got = read;
  }
  if (bytesRead) *bytesRead = got;
  return ShortReadStatus(count, got, bytesRead);
}

uint64_t FileGetSize(FileHandleRecord* record) {
  if (!IsUsable(record)) return kInvalidFileOffset;
  DWORD high = 0;
  // As with SetFilePointer, the failure value is also a valid low half.
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(record->handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return kInvalidFileOffset;
  return (static_cast<uint64_t>(high) << 32) | low;
}

CmnStatus GetAttributes(const wchar_t* path, DWORD* attributes, FsRedirection redirection) {
  if (!path || !attributes) return ERROR_INVALID_PARAMETER;
  ScopedFsRedirection bracket(redirection);
  const DWORD value = GetFileAttributesW(path);
  if (value == INVALID_FILE_ATTRIBUTES) return GetLastError();
  *attributes = value;
  return 0;
}

CmnStatus GetAttributesNoRedirect(const wchar_t* path, DWORD* attributes) {
  return GetAttributes(path, attributes, FsRedirection::kDisable);
}
