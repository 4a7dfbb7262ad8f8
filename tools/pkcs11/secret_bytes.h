// A secret (a token's PIN) held in one fixed place and wiped when its owner
// goes: never grown, so no copy of it is left behind in freed memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Overwrites `count` bytes with zeros in a way the compiler keeps
// (explicit_bzero, SecureZeroMemory).
void WipeSecret(void* bytes, size_t count);

class SecretBytes {
 public:
  static constexpr size_t kCapacity = 256;
  SecretBytes() = default;
  ~SecretBytes() { Wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  // For a reader that fills the buffer in place, then says how much it holds.
  uint8_t* buffer() { return bytes_; }
  void Resize(size_t size) { size_ = size < kCapacity ? size : kCapacity; }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  // Keeps what stands before the first CR or LF.
  void KeepFirstLine() {
    for (size_t i = 0; i < size_; ++i)
      if (bytes_[i] == '\r' || bytes_[i] == '\n') {
        Resize(i);
        break;
      }
  }
  void Wipe() {
    WipeSecret(bytes_, sizeof bytes_);
    size_ = 0;
  }

 private:
  uint8_t bytes_[kCapacity] = {};
  size_t size_ = 0;
};
