// FileOpenFlags: the library's flag word for FileOpen, and its translation
// into CreateFileW's parameters.
#pragma once

#include <windows.h>

#include <cstdint>

using FileOpenFlags = uint32_t;

constexpr FileOpenFlags kOpenRead = 0x1;
constexpr FileOpenFlags kOpenWrite = 0x2;
constexpr FileOpenFlags kOpenWriteAttributesIfAllowed = 0x4;  // only without kOpenWrite
constexpr FileOpenFlags kOpenCreateAlways = 0x8;
constexpr FileOpenFlags kOpenShareRead = 0x10;
constexpr FileOpenFlags kOpenShareWrite = 0x20;
constexpr FileOpenFlags kOpenShareDelete = 0x40;
constexpr FileOpenFlags kOpenAlways = 0x80;  // also moves to the end
constexpr FileOpenFlags kOpenExecute = 0x100;
constexpr FileOpenFlags kOpenDelete = 0x200;
constexpr FileOpenFlags kOpenReadAttributes = 0x400;
constexpr FileOpenFlags kOpenWriteAttributes = 0x800;
constexpr FileOpenFlags kOpenKeepPosition = 0x20000;  // cancels the move to the end
constexpr FileOpenFlags kOpenReparsePoint = 0x40000;
constexpr FileOpenFlags kOpenUnsupported = 0x600000;
constexpr FileOpenFlags kOpenCachingField = 0x7000000;
constexpr FileOpenFlags kOpenTemporary = 0x4000000;
constexpr FileOpenFlags kOpenRandomAccess = 0x5000000;
constexpr FileOpenFlags kOpenSequentialScan = 0x6000000;
constexpr FileOpenFlags kOpenWriteThrough = 0x7000000;
constexpr FileOpenFlags kOpenBackupSemantics = 0x8000000;
constexpr FileOpenFlags kOpenBackupSemanticsAlt = 0x10000000;
constexpr FileOpenFlags kOpenCreateNew = 0x20000000;  // with kOpenCreateAlways
constexpr FileOpenFlags kOpenAppend = 0x40000000;     // moves to the end
constexpr FileOpenFlags kOpenDeleteOnClose = 0x80000000;

// The generic file object's flags: read, share read and write, open existing.
constexpr FileOpenFlags kOpenForGenericFile = kOpenRead | kOpenShareRead | kOpenShareWrite;

struct CreateFileRequest {
  bool supported;           // false when a flag the library refuses (120) is set
  DWORD access;
  bool hasFallbackAccess;   // retry with fallbackAccess after ERROR_ACCESS_DENIED
  DWORD fallbackAccess;
  DWORD share;
  DWORD disposition;
  DWORD flagsAndAttributes;
  bool moveToEnd;           // move the file pointer to the end after opening
};

CreateFileRequest TranslateOpenFlags(FileOpenFlags flags);
