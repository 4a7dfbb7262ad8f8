#include "tools/kpxsign/file_bytes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// A worker signs file after file: its next file reuses the memory the last
// one was held in, rather than having fresh pages mapped and cleared.
thread_local std::unique_ptr<uint8_t[]> spareMemory;
thread_local size_t spareCapacity = 0;

}  // namespace

// The bounds check and the loop over short reads, the same on both platforms;
// ReadSome is each platform's one positional read.
bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
  if (held_) {
    if (count) std::memcpy(buffer, held_.get() + offset, count);
    return true;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (size_t done = 0; done < count;) {
    const int64_t got = ReadSome(offset + done, out + done, count - done);
    if (got <= 0) {
      failed_ = true;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

const uint8_t* InputFile::View(uint64_t offset, size_t count) const {
  return held_ && offset <= size_ && count <= size_ - offset ? held_.get() + offset : nullptr;
}

bool InputFile::Hold(uint64_t limit) {
  if (held_) return true;
  if (size_ > limit || size_ == 0) return false;
  std::unique_ptr<uint8_t[]> memory;
  size_t capacity = 0;
  if (spareCapacity >= size_) {
    memory = std::move(spareMemory);
    capacity = spareCapacity;
    spareCapacity = 0;
  } else {
    // Twice what the largest file so far needed, up to the limit: a worker
    // settles on one size after a few files, and a 32-bit process with many
    // workers keeps its address space. Without the memory the file is read
    // twice, as a larger one is.
    capacity = static_cast<size_t>(std::min<uint64_t>(limit, 2 * std::max<uint64_t>(size_, spareCapacity)));
    memory.reset(new (std::nothrow) uint8_t[capacity]);
    if (!memory) return false;
  }
  if (!ReadAt(0, memory.get(), static_cast<size_t>(size_))) return false;
  held_ = std::move(memory);
  heldCapacity_ = capacity;
  return true;
}

void InputFile::ReleaseHeld() {
  if (held_ && heldCapacity_ > spareCapacity) {
    spareMemory = std::move(held_);
    spareCapacity = heldCapacity_;
  }
  held_.reset();
  heldCapacity_ = 0;
}
