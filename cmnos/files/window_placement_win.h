// Placement of the generic file object's window: pure arithmetic over 64-bit
// file offsets, the window limit and the allocation granularity G.
#pragma once

#include <cstdint>

struct WindowRange {
  uint64_t start;   // a multiple of G
  uint32_t length;  // start + length <= size, length <= limit
};

inline uint64_t AlignDown(uint64_t value, uint32_t granularity) { return value - value % granularity; }

// The window at floor(position / G) * G, as long as the limit allows and the
// file goes on; length 0 when that start is at or beyond the end.
WindowRange AlignedWindow(uint64_t position, uint64_t size, uint32_t limit, uint32_t granularity);

// AlignedWindow, extended backwards in steps of G (never before offset 0)
// when the file ends before the limit is used up: a window near the end of
// the file still covers up to `limit` bytes.
WindowRange PlaceWindow(uint64_t position, uint64_t size, uint32_t limit, uint32_t granularity);

// The smallest multiple of G not below `size`, when it fits in 32 bits.
bool RoundUpToGranularity(uint64_t size, uint32_t granularity, uint32_t* rounded);
