/*
 * Converts a wide path into the byte name that POSIX fopen takes and opens the file with it,
 * keeping low units as raw bytes and writing wider ones as UTF-8.
 */
#include "tools/signing/open_file.h"

#include <cstdint>

std::string PosixPathBytes(const std::wstring& path) {
  std::string bytes;
  for (wchar_t unit : path) {
    const uint32_t c = static_cast<uint32_t>(unit);
    // Units 0x80 to 0xFF stay one raw byte, not two UTF-8 bytes, so a name widened byte by byte
    // comes back unchanged.
    if (c < 0x100) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | c >> 6);
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | c >> 12);
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18 & 0x07));
      bytes += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      bytes += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return bytes;
}

std::FILE* OpenFile(const std::wstring& path, const char* mode) { return std::fopen(PosixPathBytes(path).c_str(), mode); }
