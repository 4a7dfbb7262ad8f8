// A signed copy still to be written: the input with a few header bytes
// replaced and the blocks behind it, read and copied out a piece at a time.
#pragma once

#include <vector>

#include "signature/byte_source.h"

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
  // Unpatched bytes of a base that holds them in memory, or the tail.
  const uint8_t* View(uint64_t offset, size_t count) const override {
    const uint64_t baseSize = base_.Size();
    if (offset > Size() || count > Size() - offset) return nullptr;
    if (offset >= baseSize) return tail_.data() + (offset - baseSize);
    if (count > baseSize - offset) return nullptr;
    for (const Piece& patch : patches_)
      if (patch.offset < offset + count && offset < patch.offset + patch.bytes.size()) return nullptr;
    return base_.View(offset, count);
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
