// Bytes in memory read with the position rules of the real file object, so the
// block search runs over them unchanged (the signing tool, the tests).
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

class MemoryFile {
 public:
  // Reads the caller's bytes in place; they must outlive the object and stay
  // unchanged. (Signing a large file must not copy it once more.)
  explicit MemoryFile(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  // Keeps bytes handed over as a temporary.
  explicit MemoryFile(std::vector<uint8_t>&& bytes)
      : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  uint64_t FileSize() const { return size_; }

  bool ReadAt(uint64_t position, void* buffer, uint32_t count) {
    if (position >= size_ || count > size_ - position) return false;
    std::memcpy(buffer, data_ + position, count);
    position_ = position + count;
    return true;
  }

  bool Seek(uint64_t position) {
    position_ = position;
    return true;
  }

  bool Read(void* buffer, uint32_t* count) {
    if (position_ > size_) {
      *count = 0;
      return false;
    }
    const uint64_t available = size_ - position_;
    if (*count > available) *count = static_cast<uint32_t>(available);
    if (*count) std::memcpy(buffer, data_ + position_, *count);
    position_ += *count;
    return true;
  }

  void SetLastStatus(uint32_t status) { lastStatus_ = status; }
  uint32_t lastStatus() const { return lastStatus_; }

 private:
  std::vector<uint8_t> owned_;
  const uint8_t* data_;
  size_t size_;
  uint64_t position_ = 0;
  uint32_t lastStatus_ = 0;
};
