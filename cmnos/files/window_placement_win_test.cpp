#include "cmnos/files/window_placement_win.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t G = 0x10000;
constexpr uint32_t kLimit = 0x3C0000;
constexpr uint32_t kBuffered = 0x20000;
constexpr uint64_t k5GiB = uint64_t{5} << 30;

TEST(PlaceWindow, AlignsAndExtendsBackwardsNearTheEnd) {
  static constexpr struct {
    uint64_t position, size;
    uint32_t limit;
    uint64_t start;
    uint32_t length;
  } kCases[] = {
      {0, 1, kLimit, 0, 1},
      {0, G - 1, kLimit, 0, G - 1},
      {G - 2, G - 1, kLimit, 0, G - 1},
      {G - 1, G, kLimit, 0, G},
      {G, G + 1, kLimit, 0, G + 1},
      {0, kLimit, kLimit, 0, kLimit},
      {kLimit - 1, kLimit, kLimit, 0, kLimit},
      {kLimit, kLimit + 1, kLimit, G, kLimit - G + 1},
      {kLimit + 5, 3ull * kLimit, kLimit, kLimit, kLimit},
      {3ull * kLimit + 50, 3ull * kLimit + 100, kLimit, 2ull * kLimit + G, kLimit - G + 100},
      {2 * G + 7, 3 * G + 1, kBuffered, 2 * G, G + 1},  // less than G spare: no extension
      {3 * G, 3 * G + 1, kBuffered, 2 * G, G + 1},
      {5 * G, 5 * G + 10, 0x40000, 2 * G, 3 * G + 10},
      // Offsets beyond 4 GiB.
      {k5GiB + 7, k5GiB + 12345, kLimit, k5GiB - (kLimit - G), kLimit - G + 12345},
      {0x10000FFFFull, 0x200000000ull, kLimit, 0x100000000ull, kLimit},
      {0x1FFFFFFFFull, 0x200000000ull, kLimit, 0x200000000ull - kLimit, kLimit},
      {0xFFFFFFFFull, 0x100000000ull, kBuffered, 0x100000000ull - kBuffered, kBuffered},
      // Nothing to place at or beyond the end.
      {4 * G, 4 * G, kLimit, 4 * G, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " size " << c.size << " limit " << c.limit);
    const WindowRange window = PlaceWindow(c.position, c.size, c.limit, G);
    EXPECT_EQ(window.start, c.start);
    EXPECT_EQ(window.length, c.length);
    if (window.length != 0) {
      EXPECT_EQ(window.start % G, 0u);
      EXPECT_LE(window.start + window.length, c.size);
      EXPECT_LE(window.length, c.limit);
      EXPECT_LE(window.start, c.position);
      EXPECT_LT(c.position, window.start + window.length);
    }
  }
}

TEST(AlignedWindow, NeverExtendsBackwards) {
  static constexpr struct {
    uint64_t position, size;
    uint32_t limit;
    uint64_t start;
    uint32_t length;
  } kCases[] = {
      {0, 1, kBuffered, 0, 1},
      {G + 3, 3 * G, kBuffered, G, kBuffered},
      {3 * G + 1, 3 * G + 2, kBuffered, 3 * G, 2},
      {k5GiB + G + 1, k5GiB + 2 * G, kBuffered, k5GiB + G, G},
      {3 * G, 3 * G, kBuffered, 3 * G, 0},
      {5 * G, 3 * G, kBuffered, 5 * G, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " size " << c.size);
    const WindowRange window = AlignedWindow(c.position, c.size, c.limit, G);
    EXPECT_EQ(window.start, c.start);
    EXPECT_EQ(window.length, c.length);
  }
}

TEST(RoundUpToGranularity, RefusesWhatDoesNotFitIn32Bits) {
  static constexpr struct {
    uint64_t size;
    bool fits;
    uint32_t rounded;
  } kCases[] = {
      {0, true, 0},
      {1, true, G},
      {G, true, G},
      {G + 1, true, 2 * G},
      {0xFFFF0000ull, true, 0xFFFF0000u},
      {0xFFFF0001ull, false, 0},
      {0x100000000ull, false, 0},
      {~uint64_t{0}, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size);
    uint32_t rounded = 0;
    EXPECT_EQ(RoundUpToGranularity(c.size, G, &rounded), c.fits);
    if (c.fits) {
      EXPECT_EQ(rounded, c.rounded);
    }
  }
}

}  // namespace
