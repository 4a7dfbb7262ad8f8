// CGenericFile: read access to a file through a mapped window that slides
// over it, or, when the system cannot map it, through a page-allocated buffer
// of the same shape. Operations return a boolean or a pointer and leave the
// status in LastError(). Usable only while the library is initialised.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "cmnos/files/file_io_win.h"
#include "cmnos/files/map_access_win.h"
#include "cmnos/status_win.h"

// The system calls whose failures cannot be produced on demand; replaced only
// by tests.
struct GenericFileSystemCalls {
  CmnStatus (*queryAttributes)(const wchar_t* path, DWORD* attributes, FsRedirection redirection);
  CmnStatus (*mapFile)(MapAccessMode mode, FileHandleRecord* record, void** base, uint32_t length,
                       uint64_t offset);
  CmnStatus (*remapView)(void* base, MapAccessMode mode, void** newBase, uint32_t length, uint64_t offset,
                         bool duplicate);
};

class CGenericFile {
 public:
  static constexpr uint32_t kDefaultWindowLimit = 0x3C0000;
  static constexpr uint32_t kBufferedWindowLimit = 0x20000;
  static constexpr uint64_t kCurrentPosition = ~uint64_t{0};

  // kKeep opens the file the way the loader of this process would see it
  // (WOW64 redirection left as it is); the default switches redirection off.
  explicit CGenericFile(FsRedirection redirection = FsRedirection::kDisable);
  virtual ~CGenericFile();
  CGenericFile(const CGenericFile&) = delete;
  CGenericFile& operator=(const CGenericFile&) = delete;

  // Resets every field and stores the name; does not close an open file.
  CmnStatus SetFileName(const wchar_t* name);
  // 0, the attribute query's or the open's status, or 42006 for a device.
  CmnStatus Open();
  CmnStatus Close();

  bool Seek(uint64_t position);
  bool SeekChecked(uint64_t position);
  // *count becomes the number of bytes delivered.
  bool Read(void* buffer, uint32_t* count);
  bool ReadExact(void* buffer, uint32_t count);
  bool ReadAt(uint64_t position, void* buffer, uint32_t count);

  // kCurrentPosition (any value with the top bit set) keeps the position.
  bool MapWindow(uint64_t position);
  bool ReleaseWindow();
  // The file's first `count` bytes in place, or null.
  const uint8_t* GetView(uint32_t count);
  CmnStatus ResizeWindow(uint64_t size);

  CmnStatus LastError() const { return lastError_; }
  // For readers built on the object that detect a failure of their own (a short read).
  void SetLastError(CmnStatus status) { lastError_ = status; }
  uint64_t Size() const { return fileSize_; }
  uint64_t Position() const { return position_; }
  uint64_t WindowStart() const { return windowStart_; }
  uint32_t WindowLength() const { return windowLength_; }
  uint32_t WindowLimit() const { return windowLimit_; }
  const uint8_t* WindowBase() const { return windowBase_; }
  int32_t MapCount() const { return mapCount_; }
  bool IsBuffered() const { return (windowFlags_ & kBuffered) != 0; }
  bool IsOpened() const { return opened_ != 0; }
  // The open file's handle (owned by the object), or INVALID_HANDLE_VALUE.
  HANDLE FileHandle() const { return record_ ? record_->handle : INVALID_HANDLE_VALUE; }

  void SetSystemCallsForTesting(const GenericFileSystemCalls& calls) { calls_ = calls; }

 private:
  static constexpr uint8_t kBuffered = 0x1;
  static constexpr uint8_t kResizing = 0x2;

  bool Fail(CmnStatus status);
  bool IsMapped() const { return mapCount_ > 0; }
  void ReleaseAllWindows();
  CmnStatus MakeWindow();
  CmnStatus FillBuffer(uint8_t* buffer, uint32_t capacity, uint64_t from, uint64_t to);
  CmnStatus MoveWindow(uint64_t position);
  CmnStatus MoveBufferedWindow(uint64_t start, uint32_t length);
  CmnStatus FallBackToBuffered(uint64_t position, CmnStatus remapStatus);
  bool CopyFromWindow(uint64_t position, void* buffer, uint32_t count);

  const FsRedirection redirection_;
  GenericFileSystemCalls calls_;

  std::wstring name_;
  uint8_t opened_ = 0;
  uint8_t windowFlags_ = 0;
  uint64_t position_ = 0;
  uint64_t windowStart_ = 0;
  uint64_t fileSize_ = 0;
  FileHandleRecord* record_ = nullptr;
  uint8_t* windowBase_ = nullptr;
  uint32_t windowLength_ = 0;
  uint32_t windowLimit_ = kDefaultWindowLimit;
  int32_t mapCount_ = 0;
  uint32_t attributes_ = INVALID_FILE_ATTRIBUTES;
  CmnStatus lastError_ = 0;
  uint32_t bufferCapacity_ = 0;  // bytes allocated for a buffered window
};
