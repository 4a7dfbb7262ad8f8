// File primitives of the OS support library: status-returning wrappers over the
// Win32 file calls. Usable only while the library is initialised (cmnisInit).
#pragma once

#include <windows.h>

#include <cstdint>

#include "cmnos/files/fs_redirection_win.h"
#include "cmnos/files/open_flags_win.h"
#include "cmnos/status_win.h"

// The library's open file; made by FileOpen, released by FileClose.
struct FileHandleRecord {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

constexpr uint64_t kInvalidFileOffset = ~uint64_t{0};

// 87 for an empty path, zero flags or null out; 8 when the record cannot be
// allocated; 120 for unsupported flags; else the CreateFileW error. The open
// runs with WOW64 redirection switched off unless `redirection` keeps it.
CmnStatus FileOpen(const wchar_t* path, FileOpenFlags flags, FileHandleRecord** out,
                   FsRedirection redirection = FsRedirection::kDisable);

// 87 for null; a record without a handle is freed and 87 returned.
CmnStatus FileClose(FileHandleRecord* record);

// Reads at the file pointer. *bytesRead (if given) is set to 0 first. A short
// read is 0 with a count, 259 without one.
CmnStatus FileRead(FileHandleRecord* record, void* buffer, uint32_t count, uint32_t* bytesRead);

// Moves the file pointer (FILE_BEGIN, FILE_CURRENT or FILE_END).
CmnStatus FileSeek(FileHandleRecord* record, DWORD method, int64_t distance);

// The file pointer, or kInvalidFileOffset.
uint64_t FileTell(FileHandleRecord* record);

// Positioned read: NtReadFile with an explicit offset when resolved, else a
// seek and a read. Count rules as for FileRead.
CmnStatus FileReadAt(FileHandleRecord* record, void* buffer, uint64_t offset, uint32_t count,
                     uint32_t* bytesRead);

// The file size, or kInvalidFileOffset.
uint64_t FileGetSize(FileHandleRecord* record);

// GetFileAttributesW with WOW64 redirection switched off around it; the
// system's error when the query fails.
CmnStatus GetAttributesNoRedirect(const wchar_t* path, DWORD* attributes);

// The same query with the redirection policy chosen by the caller.
CmnStatus GetAttributes(const wchar_t* path, DWORD* attributes, FsRedirection redirection);
