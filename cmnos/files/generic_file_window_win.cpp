// CGenericFile's window: a mapped view (mapping mode) or a page-allocated
// buffer filled by positioned reads (buffered mode), placed by the pure
// arithmetic of window_placement_win.h.
#include <cstring>

#include "cmnos/cmnos_state_win.h"
#include "cmnos/files/generic_file_win.h"
#include "cmnos/files/scoped_view_win.h"
#include "cmnos/files/views_win.h"
#include "cmnos/files/window_placement_win.h"

namespace {

uint32_t Granularity() { return g_cmnos.facts.allocationGranularity; }

// Reads `count` bytes at `offset` into `target`; what the file does not
// supply (its end, or a file that shrank) reads as zeros.
CmnStatus ReadPadded(FileHandleRecord* record, uint8_t* target, uint32_t count, uint64_t offset) {
  uint32_t got = 0;
  const CmnStatus status = FileReadAt(record, target, offset, count, &got);
  if (status != 0) return status;
  memset(target + got, 0, count - got);
  return 0;
}

}  // namespace

void CGenericFile::ReleaseAllWindows() {
  while (mapCount_ > 0) ReleaseWindow();
}

bool CGenericFile::ReleaseWindow() {
  if (mapCount_ == 1 && windowBase_) {
    if (IsBuffered())
      VirtualFree(windowBase_, 0, MEM_RELEASE);
    else
      UnmapView(windowBase_);
    windowBase_ = nullptr;
    bufferCapacity_ = 0;
  }
  if (mapCount_ > 0) --mapCount_;
  return true;
}

bool CGenericFile::MapWindow(uint64_t position) {
  const bool keepPosition = (position >> 63) != 0;  // any value with the top bit set
  if (IsMapped()) {
    ++mapCount_;
    if (keepPosition || position > fileSize_) return true;
    position_ = position;
    const CmnStatus status = MoveWindow(position);
    return status == 0 ? true : Fail(status);
  }
  for (;;) {
    if (!keepPosition && position < fileSize_) position_ = position;
    if (position_ >= fileSize_) position_ = 0;
    if (fileSize_ == 0) return Fail(ERROR_OPEN_FAILED);
    const CmnStatus status = MakeWindow();
    if (status == 0) {
      ++mapCount_;
      return true;
    }
    // A file the system will not map is still readable: fall back to a
    // buffer, unless a resize asked for this exact window.
    if (windowFlags_ != 0 || windowLimit_ <= kBufferedWindowLimit) return Fail(status);
    windowFlags_ |= kBuffered;
    windowLimit_ = kBufferedWindowLimit;
  }
}

CmnStatus CGenericFile::MakeWindow() {
  const uint32_t granularity = Granularity();
  const WindowRange window = PlaceWindow(position_, fileSize_, windowLimit_, granularity);
  if (IsBuffered()) {
    const uint64_t wanted = fileSize_ < windowLimit_ ? fileSize_ : windowLimit_;
    uint32_t capacity = 0;
    if (!RoundUpToGranularity(wanted, granularity, &capacity)) return ERROR_NOT_ENOUGH_MEMORY;
    ScopedPages pages(VirtualAlloc(nullptr, capacity, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!pages.is_valid()) return ERROR_NOT_ENOUGH_MEMORY;
    const CmnStatus status = ReadPadded(record_, static_cast<uint8_t*>(pages.get()), capacity, window.start);
    if (status != 0) return status;
    windowBase_ = static_cast<uint8_t*>(pages.release());
    bufferCapacity_ = capacity;
  } else {
    void* base = nullptr;
    const CmnStatus status = calls_.mapFile(kMapRead, record_, &base, window.length, window.start);
    if (status != 0) return status;
    windowBase_ = static_cast<uint8_t*>(base);
  }
  windowStart_ = window.start;
  windowLength_ = window.length;
  return 0;
}

CmnStatus CGenericFile::MoveWindow(uint64_t position) {
  if (!IsMapped()) return 0;
  const uint32_t granularity = Granularity();
  const uint64_t aligned = AlignDown(position, granularity);
  const bool reachesEnd = windowStart_ + windowLength_ == fileSize_;
  if (windowBase_ && windowLength_ != 0 &&
      (aligned == windowStart_ || (aligned > windowStart_ && reachesEnd)))
    return 0;

  if (IsBuffered()) {
    const WindowRange target = AlignedWindow(position, fileSize_, windowLimit_, granularity);
    return target.length == 0 ? 0 : MoveBufferedWindow(target.start, target.length);
  }

  const WindowRange target = PlaceWindow(position, fileSize_, windowLimit_, granularity);
  if (target.length == 0) return 0;
  if (target.start == windowStart_ && target.length == windowLength_) return 0;
  void* newBase = nullptr;
  const CmnStatus status = calls_.remapView(windowBase_, kMapRead, &newBase, target.length, target.start, false);
  if (status == 0) {
    // Committed only now: a failed re-mapping leaves the old window readable.
    windowBase_ = static_cast<uint8_t*>(newBase);
    windowStart_ = target.start;
    windowLength_ = target.length;
    return 0;
  }
  if (windowLimit_ > kBufferedWindowLimit) return FallBackToBuffered(position, status);
  return status;
}

CmnStatus CGenericFile::MoveBufferedWindow(uint64_t start, uint32_t length) {
  const uint64_t end = start + length;
  const uint64_t oldStart = windowStart_;
  const uint64_t oldEnd = windowStart_ + windowLength_;
  uint64_t keptFrom = start > oldStart ? start : oldStart;
  uint64_t keptTo = end < oldEnd ? end : oldEnd;
  if (keptFrom >= keptTo) {
    keptFrom = keptTo = start;
  } else {
    memmove(windowBase_ + (keptFrom - start), windowBase_ + (keptFrom - oldStart),
            static_cast<size_t>(keptTo - keptFrom));
  }

  const uint32_t granularity = Granularity();
  CmnStatus status = 0;
  // Head: only when moving backwards; [start, keptFrom) is whole multiples of G.
  if (keptFrom > start)
    status = ReadPadded(record_, windowBase_, static_cast<uint32_t>(keptFrom - start), start);
  // Tail: read in whole multiples of G, as far as the buffer goes.
  if (status == 0 && keptTo < end) {
    const uint32_t offset = static_cast<uint32_t>(keptTo - start);
    uint32_t count = 0;
    RoundUpToGranularity(end - keptTo, granularity, &count);
    if (count > bufferCapacity_ - offset) count = bufferCapacity_ - offset;
    status = ReadPadded(record_, windowBase_ + offset, count, keptTo);
  }
  windowStart_ = start;
  // After a failed read the buffer holds neither window: an empty window
  // makes the next read load it again instead of trusting stale bytes.
  windowLength_ = status == 0 ? length : 0;
  return status;
}

CmnStatus CGenericFile::FallBackToBuffered(uint64_t position, CmnStatus remapStatus) {
  const int32_t mapCount = mapCount_;
  ReleaseAllWindows();
  windowFlags_ |= kBuffered;
  windowLimit_ = kBufferedWindowLimit;
  windowStart_ = 0;
  windowLength_ = 0;
  if (!MapWindow(position)) return remapStatus;
  mapCount_ = mapCount;
  return 0;
}

const uint8_t* CGenericFile::GetView(uint32_t count) {
  const auto holds = [this, count] { return windowBase_ && windowStart_ == 0 && windowLength_ >= count; };
  if (count == 0) return Fail(ERROR_BAD_ARGUMENTS), nullptr;
  if (fileSize_ == 0) return Fail(ERROR_SEEK_ON_DEVICE), nullptr;
  if (fileSize_ < count) return Fail(ERROR_HANDLE_EOF), nullptr;
  if (!IsMapped()) return Fail(ERROR_BAD_ARGUMENTS), nullptr;
  if (holds()) return windowBase_;
  if (!SeekChecked(0)) return nullptr;
  if (holds()) return windowBase_;
  const CmnStatus status = ResizeWindow(count);
  if (status != 0) return Fail(status), nullptr;
  if (!SeekChecked(0)) return nullptr;
  // Never hand out a pointer the caller would read past.
  if (!holds()) return Fail(CMNOS_ERR_WINDOW_TOO_LARGE), nullptr;
  return windowBase_;
}

CmnStatus CGenericFile::ResizeWindow(uint64_t size) {
  const uint32_t granularity = Granularity();
  uint32_t rounded = 0;
  if (!RoundUpToGranularity(size, granularity, &rounded)) return CMNOS_ERR_WINDOW_TOO_LARGE;
  if (rounded == windowLimit_) return 0;

  const int32_t mapCount = mapCount_;
  ReleaseAllWindows();
  const uint32_t oldLimit = windowLimit_;
  const uint32_t minimum = 2 * granularity;
  windowLimit_ = rounded > minimum ? rounded : minimum;
  if (mapCount == 0) return 0;

  windowFlags_ |= kResizing;
  const bool mapped = MapWindow(kCurrentPosition);
  windowFlags_ &= ~kResizing;
  if (mapped) {
    mapCount_ = mapCount;
    return 0;
  }
  const CmnStatus status = lastError_;
  if (oldLimit != 0 && oldLimit < windowLimit_) {
    windowLimit_ = oldLimit;
    if (MapWindow(kCurrentPosition)) mapCount_ = mapCount;
  }
  return status == ERROR_NOT_ENOUGH_MEMORY ? CMNOS_ERR_WINDOW_TOO_LARGE : status;
}
