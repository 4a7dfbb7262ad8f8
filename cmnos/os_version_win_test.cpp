/*
 * Table-driven checks of the version class and the executable-mapping flag on both sides of every
 * boundary the code tests, and one check against the running system.
 */
#include "cmnos/os_version_win.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kNt = 2, kWindows9x = 1;

TEST(OsVersionTest, ClassAndExecutableMappings) {
  static constexpr struct {
    OsVersionNumbers version;
    uint32_t versionClass;
    bool executable;
  } kCases[] = {
      {{kWindows9x, 3, 10, 0, 0}, 0, false},
      {{kWindows9x, 5, 0, 0, 0}, 0, false},
      {{kWindows9x, 4, 0, 950, 0}, 1, false},
      {{kWindows9x, 4, 0, 1110, 0}, 1, false},
      {{kWindows9x, 4, 0, 1111, 0}, 2, false},
      {{kWindows9x, 4, 0, 0x00040100, 0}, 1, false},  // only the low 16 bits count
      {{kWindows9x, 4, 10, 1998, 0}, 3, false},
      {{kWindows9x, 4, 10, 2222, 0}, 4, false},
      {{kWindows9x, 4, 89, 3000, 0}, 4, false},
      {{kWindows9x, 4, 90, 3000, 0}, 5, false},
      {{kWindows9x, 4, 95, 0, 0}, 5, false},
      {{kNt, 3, 51, 1057, 0}, 10, false},
      {{kNt, 4, 0, 1381, 6}, 10, false},
      {{kNt, 5, 0, 2195, 4}, 11, false},
      {{kNt, 5, 1, 2600, 1}, 12, false},
      {{kNt, 5, 1, 2600, 2}, 12, true},
      {{kNt, 5, 2, 3790, 0}, 12, false},
      {{kNt, 5, 2, 3790, 1}, 12, true},
      {{kNt, 5, 3, 0, 0}, 12, true},
      {{kNt, 6, 0, 6002, 2}, 13, true},
      {{kNt, 6, 1, 7601, 1}, 14, true},
      {{kNt, 6, 2, 9200, 0}, 15, true},
      {{kNt, 6, 3, 9600, 0}, 16, true},
      {{kNt, 6, 4, 9841, 0}, 16, true},
      {{kNt, 10, 0, 19045, 0}, 13, true},
      {{kNt, 10, 1, 0, 0}, 14, true},
  };
  for (const auto& c : kCases) {
    const OsVersionNumbers& v = c.version;
    SCOPED_TRACE(testing::Message() << v.platformId << ": " << v.major << "." << v.minor << "." << v.build
                                    << " SP" << v.servicePackMajor);
    EXPECT_EQ(c.versionClass, OsVersionClass(v));
    EXPECT_EQ(c.executable, ExecutableMappingsAllowed(v));
  }
}

// Requires the running system to be NT 6 or later and the RtlGetVersion entry to have been
// resolved into the caller's variable.
TEST(OsVersionTest, ReadsTheRunningSystemAndResolvesRtlGetVersion) {
  RtlGetVersionFn rtlGetVersion = nullptr;
  const OsVersionNumbers version = ReadOsVersion(&rtlGetVersion);
  EXPECT_NE(nullptr, rtlGetVersion);
  EXPECT_EQ(kNt, version.platformId);
  EXPECT_GE(version.major, 6u);
  EXPECT_TRUE(ExecutableMappingsAllowed(version));
}

}  // namespace
