// Random-access reading of a file's bytes without holding them: the one
// in-memory reader (MemorySource), the reader the block locator's search
// takes (SourceFile, over any source) and reading a source a piece at a time.
// The signing tool's sources (the open file, a signed copy still to be
// written) are ByteSources too, so files of up to 4 GiB - 1 bytes take
// bounded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Pieces the tools read, digest and copy at a time.
constexpr size_t kSourceChunk = 1u << 20;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // All `count` bytes at `offset`, or false (past the end, or a read error,
  // which failed() then reports).
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t count) const = 0;
  // A read inside the file failed: whatever was computed from it is void.
  virtual bool failed() const { return false; }
  // The `count` bytes at `offset` where they already lie in memory, or null
  // when they must be read (ReadAt). Valid while the source lives unchanged.
  virtual const uint8_t* View(uint64_t, size_t) const { return nullptr; }
};

class MemorySource : public ByteSource {
 public:
  // Reads the caller's bytes in place; they must outlive the source and stay
  // unchanged (a large file is never copied once more).
  explicit MemorySource(const Bytes& bytes) : data_(bytes.data()), size_(bytes.size()) {}
  // Keeps bytes handed over as a temporary.
  explicit MemorySource(Bytes&& bytes) : owned_(std::move(bytes)), data_(owned_.data()), size_(owned_.size()) {}
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    if (offset > size_ || count > size_ - offset) return false;
    if (count) std::memcpy(buffer, data_ + offset, count);
    return true;
  }
  const uint8_t* View(uint64_t offset, size_t count) const override {
    return offset <= size_ && count <= size_ - offset ? data_ + offset : nullptr;
  }

 private:
  Bytes owned_;
  const uint8_t* data_;
  size_t size_;
};

// A source read with the block locator's file rules (signature/block_locator.h):
// reads at a position, and a last status that records a short read.
class SourceFile {
 public:
  explicit SourceFile(const ByteSource& source) : source_(source) {}
  uint64_t FileSize() const { return source_.Size(); }
  bool ReadAt(uint64_t position, void* buffer, uint32_t count) {
    if (!source_.ReadAt(position, buffer, count)) return false;
    position_ = position + count;
    return true;
  }
  bool Seek(uint64_t position) {
    position_ = position;
    return true;
  }
  bool Read(void* buffer, uint32_t* count) {
    const uint64_t size = source_.Size();
    if (position_ > size) {
      *count = 0;
      return false;
    }
    if (*count > size - position_) *count = static_cast<uint32_t>(size - position_);
    if (*count && !source_.ReadAt(position_, buffer, *count)) return false;
    position_ += *count;
    return true;
  }
  void SetLastStatus(uint32_t status) { lastStatus_ = status; }
  uint32_t lastStatus() const { return lastStatus_; }

 private:
  const ByteSource& source_;
  uint64_t position_ = 0;
  uint32_t lastStatus_ = 0;
};

// Hands the first `length` bytes of the source to take(bytes, count, offset)
// a piece at a time. False when a read fails or `take` returns false (to stop).
// Bytes the source holds in memory are handed over where they lie; others are
// read into the thread's scratch piece, never cleared first: every byte of it
// is written before it is handed on.
// A thread's scratch piece, borrowed for one walk over a source and given
// back after it, so that a worker reading file after file does not map and
// clear a fresh one each time. A walk inside a walk borrows a piece of its own.
class ScratchPiece {
 public:
  ScratchPiece() : piece_(std::move(Spare())) {}
  ~ScratchPiece() {
    if (piece_) Spare() = std::move(piece_);
  }
  ScratchPiece(const ScratchPiece&) = delete;
  ScratchPiece& operator=(const ScratchPiece&) = delete;
  uint8_t* get() {
    if (!piece_) piece_.reset(new uint8_t[kSourceChunk]);
    return piece_.get();
  }

 private:
  static std::unique_ptr<uint8_t[]>& Spare() {
    thread_local std::unique_ptr<uint8_t[]> spare;
    return spare;
  }
  std::unique_ptr<uint8_t[]> piece_;
};

template <typename Take>
bool ForEachPiece(const ByteSource& source, uint64_t length, Take take) {
  ScratchPiece scratch;
  for (uint64_t done = 0; done < length;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length - done, kSourceChunk));
    const uint8_t* piece = source.View(done, count);
    if (piece == nullptr) {
      if (!source.ReadAt(done, scratch.get(), count)) return false;
      piece = scratch.get();
    }
    if (!take(piece, count, done)) return false;
    done += count;
  }
  return true;
}

// The whole source in memory (the tests, and the wrappers over bytes).
inline bool ReadAll(const ByteSource& source, Bytes* bytes) {
  bytes->resize(static_cast<size_t>(source.Size()));
  return source.ReadAt(0, bytes->data(), bytes->size());
}
