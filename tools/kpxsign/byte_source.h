// Random-access reading of a file's bytes without holding them: the open file
// (file_bytes.h), bytes in memory, and a signed copy still to be written (the
// input with a few header bytes replaced and the blocks behind it). The
// signing tool's logic reads through this, so files of up to 4 GiB - 1 bytes
// take bounded memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
};

class MemorySource : public ByteSource {
 public:
  // The bytes must outlive the source.
  explicit MemorySource(const Bytes& bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count) std::memcpy(buffer, bytes_.data() + offset, count);
    return true;
  }

 private:
  const Bytes& bytes_;
};

// The bytes of `base` with some of them replaced and `tail` behind them.
class PatchedSource : public ByteSource {
 public:
  explicit PatchedSource(const ByteSource& base) : base_(base) {}
  // Replaces bytes of the base (the patch must lie inside it).
  void Patch(uint64_t offset, const Bytes& bytes) { patches_.push_back({offset, bytes}); }
  void Append(const Bytes& bytes) { tail_.insert(tail_.end(), bytes.begin(), bytes.end()); }
  const Bytes& tail() const { return tail_; }

  uint64_t Size() const override { return base_.Size() + tail_.size(); }
  bool failed() const override { return base_.failed(); }
  bool ReadAt(uint64_t offset, void* buffer, size_t count) const override {
    const uint64_t baseSize = base_.Size();
    if (offset > Size() || count > Size() - offset) return false;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const size_t fromBase = offset < baseSize ? static_cast<size_t>(std::min<uint64_t>(count, baseSize - offset)) : 0;
    if (fromBase && !base_.ReadAt(offset, out, fromBase)) return false;
    for (const Piece& patch : patches_) {
      for (size_t i = 0; i < patch.bytes.size(); ++i) {
        const uint64_t at = patch.offset + i;
        if (at >= offset && at < offset + fromBase) out[at - offset] = patch.bytes[i];
      }
    }
    if (count > fromBase) std::memcpy(out + fromBase, tail_.data() + (offset + fromBase - baseSize), count - fromBase);
    return true;
  }

 private:
  struct Piece {
    uint64_t offset;
    Bytes bytes;
  };
  const ByteSource& base_;
  std::vector<Piece> patches_;
  Bytes tail_;
};

// A source read with the block locator's file rules (signature/block_locator.h).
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
  void SetLastStatus(uint32_t) {}

 private:
  const ByteSource& source_;
  uint64_t position_ = 0;
};

// Hands the first `length` bytes of the source to take(bytes, count, offset)
// a piece at a time. False when a read fails or `take` returns false (to stop).
template <typename Take>
bool ForEachPiece(const ByteSource& source, uint64_t length, Take take) {
  Bytes piece(static_cast<size_t>(std::min<uint64_t>(length, kSourceChunk)));
  for (uint64_t done = 0; done < length;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length - done, piece.size()));
    if (!source.ReadAt(done, piece.data(), count) || !take(piece.data(), count, done)) return false;
    done += count;
  }
  return true;
}

// Hands the whole source to write(bytes, count) a piece at a time, as a
// signed copy is written out. *readFailed tells a failed read of the source
// from a failed write.
template <typename Write>
bool CopySource(const ByteSource& source, Write write, bool* readFailed) {
  bool written = true;
  const bool copied = ForEachPiece(source, source.Size(), [&](const uint8_t* bytes, size_t count, uint64_t) {
    written = write(bytes, count);
    return written;
  });
  *readFailed = !copied && written;
  return copied;
}

// The whole source in memory (the tests, and the wrappers over bytes).
inline bool ReadAll(const ByteSource& source, Bytes* bytes) {
  bytes->resize(static_cast<size_t>(source.Size()));
  return source.ReadAt(0, bytes->data(), bytes->size());
}
