#include "tools/kpxsign/file_bytes.h"

// The bounds check and the loop over short reads, the same on both platforms;
// ReadSome is each platform's one positional read.
bool InputFile::ReadAt(uint64_t offset, void* buffer, size_t count) const {
  if (offset > size_ || count > size_ - offset) return false;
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
