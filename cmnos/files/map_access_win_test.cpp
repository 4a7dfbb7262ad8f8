/*
 * Checks DeriveMapAccess over single bits, combined bits, execute with and without
 * executableMappings, and kMapUnregistered alone, which yields all zeros.
 */
#include "cmnos/files/map_access_win.h"

#include <gtest/gtest.h>

namespace {

// Case 0x9 with executableMappings false shows kMapExecute ignored, and 0x11 shows
// kMapUnregistered leaving the read result unchanged.
TEST(DeriveMapAccess, CombinesBitsAndHonoursExecuteOnlyWhenAllowed) {
  static constexpr struct {
    MapAccessMode mode;
    bool executableMappings;
    DWORD protection;
    DWORD viewAccess;
    bool executable;
  } kCases[] = {
      {0x1, true, PAGE_READONLY, 0x4, false},
      {0x2, true, PAGE_WRITECOPY, 0x1, false},
      {0x4, true, PAGE_READWRITE, 0xF001F, false},
      {0x9, true, PAGE_EXECUTE_READ, 0x24, true},
      {0xA, true, PAGE_EXECUTE_WRITECOPY, 0x21, true},
      {0xC, true, PAGE_EXECUTE_READWRITE, 0xF003F, true},
      {0x9, false, PAGE_READONLY, 0x4, false},
      {0xC, false, PAGE_READWRITE, 0xF001F, false},
      {0x3, true, PAGE_READONLY | PAGE_WRITECOPY, 0x5, false},
      {0x11, true, PAGE_READONLY, 0x4, false},
      {0x10, true, 0, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "mode 0x" << c.mode << " exec " << c.executableMappings);
    const MapAccess access = DeriveMapAccess(c.mode, c.executableMappings);
    EXPECT_EQ(access.protection, c.protection);
    EXPECT_EQ(access.viewAccess, c.viewAccess);
    EXPECT_EQ(access.executable, c.executable);
    // The plain fields must equal what a call with executableMappings false returns, whatever the
    // first call's setting.
    const MapAccess plain = DeriveMapAccess(c.mode, false);
    EXPECT_EQ(access.plainProtection, plain.protection);
    EXPECT_EQ(access.plainViewAccess, plain.viewAccess);
  }
}

}  // namespace
