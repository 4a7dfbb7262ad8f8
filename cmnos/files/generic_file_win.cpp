// CGenericFile: naming, opening, closing, seeking and reading. The window
// itself (mapping, moving, buffered fall-back) is in generic_file_window_win.cpp.
#include "cmnos/files/generic_file_win.h"

#include <cstring>

#include "cmnos/files/long_path_win.h"
#include "cmnos/files/views_win.h"
#include "cmnos/seh_guard.h"

namespace {

constexpr GenericFileSystemCalls kSystemCalls = {GetAttributes, MapFile, RemapView};
constexpr uint64_t kTopBit = uint64_t{1} << 63;

}  // namespace

CGenericFile::CGenericFile(FsRedirection redirection) : redirection_(redirection), calls_(kSystemCalls) {
  SetFileName(L"");
}

CGenericFile::~CGenericFile() { Close(); }

bool CGenericFile::Fail(CmnStatus status) {
  lastError_ = status;
  return false;
}

CmnStatus CGenericFile::SetFileName(const wchar_t* name) {
  // Resetting the fields drops the handle and the window, so release them
  // first rather than leak them.
  Close();
  name_ = name ? name : L"";
  opened_ = 0;
  windowFlags_ = 0;
  position_ = 0;
  windowStart_ = 0;
  fileSize_ = 0;
  record_ = nullptr;
  windowBase_ = nullptr;
  windowLength_ = 0;
  windowLimit_ = kDefaultWindowLimit;
  mapCount_ = 0;
  attributes_ = INVALID_FILE_ATTRIBUTES;
  lastError_ = 0;
  bufferCapacity_ = 0;
  return 0;
}

CmnStatus CGenericFile::Open() {
  WideStringBuffer longPath;
  const wchar_t* path = name_.c_str();
  if (IsAbsolutePath(path)) {
    longPath = MakeLongPath(path);
    if (!longPath) return lastError_ = ERROR_NOT_ENOUGH_MEMORY;
    path = longPath.get();
  }
  if (attributes_ == INVALID_FILE_ATTRIBUTES) {
    DWORD attributes = 0;
    const CmnStatus status = calls_.queryAttributes(path, &attributes, redirection_);
    if (status != 0) return lastError_ = status;
    attributes_ = attributes;
  }
  if (attributes_ & FILE_ATTRIBUTE_DEVICE) return lastError_ = CMNOS_ERR_IS_DEVICE;

  // A window of an earlier open belongs to its handle and its mode; clearing
  // the mode under a live buffer would later free it the wrong way.
  ReleaseAllWindows();
  const uint8_t previousFlags = windowFlags_;
  windowFlags_ = 0;
  if (record_) {
    FileClose(record_);
    record_ = nullptr;
  }
  CmnStatus status = FileOpen(path, kOpenForGenericFile, &record_, redirection_);
  if (status != 0) {
    lastError_ = status;
    Close();
    return status;
  }
  opened_ = 1;
  if (attributes_ & FILE_ATTRIBUTE_DIRECTORY) {
    fileSize_ = 0;
  } else {
    fileSize_ = FileGetSize(record_);
    // An unknown size must not pass for a 16-exabyte file.
    if (fileSize_ == kInvalidFileOffset) {
      status = GetLastError();
      fileSize_ = 0;
      lastError_ = status ? status : ERROR_INVALID_PARAMETER;
      Close();
      return lastError_;
    }
  }
  if (windowFlags_ != previousFlags)
    windowLimit_ = (windowFlags_ & kBuffered) ? kBufferedWindowLimit : kDefaultWindowLimit;
  return lastError_ = 0;
}

CmnStatus CGenericFile::Close() {
  ReleaseAllWindows();
  if (record_) FileClose(record_);
  record_ = nullptr;
  windowBase_ = nullptr;
  return 0;
}

bool CGenericFile::Seek(uint64_t position) {
  if (IsMapped()) {
    if (position & kTopBit) return Fail(ERROR_NEGATIVE_SEEK);
    position_ = position;
    if (position < fileSize_) {
      const CmnStatus status = MoveWindow(position);
      if (status != 0) return Fail(status);
    }
    return true;
  }
  const CmnStatus status = FileSeek(record_, FILE_BEGIN, static_cast<int64_t>(position));
  if (status != 0) return Fail(status);
  position_ = position;
  return true;
}

bool CGenericFile::SeekChecked(uint64_t position) {
  if (position & kTopBit) return Fail(ERROR_NEGATIVE_SEEK);
  if (position >= fileSize_) return Fail(ERROR_SEEK_ON_DEVICE);
  return Seek(position);
}

bool CGenericFile::CopyFromWindow(uint64_t position, void* buffer, uint32_t count) {
  const uint8_t* source = windowBase_ + (position - windowStart_);
  // The view's pages may vanish under us (the file shrank, the medium went
  // away): a fault here is a failed read, not a crash.
  return CallGuarded([source, buffer, count] { memcpy(buffer, source, count); });
}

bool CGenericFile::Read(void* buffer, uint32_t* count) {
  if (!count) return Fail(ERROR_BAD_ARGUMENTS);
  const uint32_t asked = *count;
  *count = 0;
  if (!buffer && asked != 0) return Fail(ERROR_BAD_ARGUMENTS);

  if (!IsMapped()) {
    uint32_t got = 0;
    const CmnStatus status = FileRead(record_, buffer, asked, &got);
    *count = got;
    if (status != 0) return Fail(status);
    position_ = FileTell(record_);
    return true;
  }

  if (position_ > fileSize_) return Fail(ERROR_HANDLE_EOF);
  const uint64_t available = fileSize_ - position_;
  uint32_t remaining = available < asked ? static_cast<uint32_t>(available) : asked;
  if (position_ < windowStart_ || position_ - windowStart_ >= windowLength_) {
    const CmnStatus status = MoveWindow(position_);
    if (status != 0) return Fail(status);
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  for (;;) {
    uint32_t n = 0;
    if (position_ >= windowStart_ && position_ - windowStart_ < windowLength_) {
      const uint64_t inWindow = windowStart_ + windowLength_ - position_;
      n = inWindow < remaining ? static_cast<uint32_t>(inWindow) : remaining;
    }
    if (n != 0 && !CopyFromWindow(position_, out + delivered, n)) {
      *count = delivered;
      return Fail(ERROR_READ_FAULT);
    }
    position_ += n;
    delivered += n;
    remaining -= n;
    *count = delivered;
    if (remaining == 0 || n == 0) return true;
    const CmnStatus status = MoveWindow(position_);
    if (status != 0) return Fail(status);
  }
}

bool CGenericFile::ReadExact(void* buffer, uint32_t count) {
  uint32_t got = count;
  if (!Read(buffer, &got)) return false;
  if (got < count) return Fail(ERROR_READ_FAULT);
  return true;
}

bool CGenericFile::ReadAt(uint64_t position, void* buffer, uint32_t count) {
  if (!buffer && count != 0) return Fail(ERROR_BAD_ARGUMENTS);
  // Compared as distances from the window's end, so that a position near
  // 2^64 cannot wrap around into the window.
  const uint64_t windowEnd = windowStart_ + windowLength_;
  if (IsMapped() && windowBase_ && position >= windowStart_ && position <= windowEnd &&
      count <= windowEnd - position) {
    if (!CopyFromWindow(position, buffer, count)) return Fail(ERROR_READ_FAULT);
    position_ = position + count;
    return true;
  }
  return SeekChecked(position) && ReadExact(buffer, count);
}
