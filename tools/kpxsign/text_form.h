// The text-v1 digest keeps only bytes 0x20-0x7F, so every other byte of a
// text-v1-signed file is unsigned: in a binary, flipping one such byte changes
// code and the file still verifies. This finds the first byte that a text file
// should not hold for that form. Pure over bytes and sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "signature/byte_source.h"

struct NonTextByte {
  bool found = false;
  uint64_t offset = 0;
  uint8_t value = 0;
};

// The first byte outside 0x20-0x7E other than tab, CR and LF.
NonTextByte FindNonTextByte(const uint8_t* bytes, size_t length);
// The same over the first `length` bytes of a source, read a piece at a time
// (nothing found when they cannot be read: the source reports that).
NonTextByte FindNonTextByte(const ByteSource& source, uint64_t length);

// "offset N holds byte 0xXX, <why>".
std::string DescribeNonTextByte(const NonTextByte& byte);
