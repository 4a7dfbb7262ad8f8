/*
 * Table tests for TranslateOpenFlags, with flag words written as raw numbers built from the
 * header's constants.
 */
#include "cmnos/files/open_flags_win.h"

#include <gtest/gtest.h>

namespace {

// Notable rows: 0x4 alone gives a fallback of 0; 0x7 sets kOpenWrite, so no fallback; 0x20000001
// shows kOpenCreateNew ignored without kOpenCreateAlways; 0x88 gets CREATE_ALWAYS yet still moves
// to the end; 0x20081 and 0x40020001 show kOpenKeepPosition cancelling the move; 0x1000001 is a
// caching value with no effect; 0xF000001 combines caching value 7 with the backup-semantics bit.
TEST(TranslateOpenFlags, MapsEveryBitToCreateFileParameters) {
  static constexpr struct {
    FileOpenFlags flags;
    DWORD access;
    bool hasFallback;
    DWORD fallback;
    DWORD share;
    DWORD disposition;
    DWORD flagsAndAttributes;
    bool moveToEnd;
  } kCases[] = {
      {0x31, GENERIC_READ, false, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0, false},
      {0x3, GENERIC_READ | GENERIC_WRITE, false, 0, 0, OPEN_EXISTING, 0, false},
      {0x5, GENERIC_READ | 0x100, true, GENERIC_READ, 0, OPEN_EXISTING, 0, false},
      {0x4, 0x100, true, 0, 0, OPEN_EXISTING, 0, false},
      {0x7, GENERIC_READ | GENERIC_WRITE, false, 0, 0, OPEN_EXISTING, 0, false},
      {0xF01, GENERIC_READ | GENERIC_EXECUTE | DELETE | 0x80 | 0x100, false, 0, 0, OPEN_EXISTING, 0, false},
      {0x48, 0, false, 0, FILE_SHARE_DELETE, CREATE_ALWAYS, 0, false},
      {0x20000008, 0, false, 0, 0, CREATE_NEW, 0, false},
      {0x20000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, 0, false},
      {0x88, 0, false, 0, 0, CREATE_ALWAYS, 0, true},
      {0x81, GENERIC_READ, false, 0, 0, OPEN_ALWAYS, 0, true},
      {0x20081, GENERIC_READ, false, 0, 0, OPEN_ALWAYS, 0, false},
      {0x40000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, 0, true},
      {0x40020001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, 0, false},
      {0x80000201, GENERIC_READ | DELETE, false, 0, 0, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, false},
      {0x10000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false},
      {0x8000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, false},
      {0x40001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, false},
      {0x1000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, 0, false},
      {0x4000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, 0x2100, false},
      {0x5000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, false},
      {0x6000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, false},
      {0x7000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH, false},
      {0xF000001, GENERIC_READ, false, 0, 0, OPEN_EXISTING, FILE_FLAG_WRITE_THROUGH | FILE_FLAG_BACKUP_SEMANTICS,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
    const CreateFileRequest request = TranslateOpenFlags(c.flags);
    // No row sets a bit of kOpenUnsupported, so every row must be supported.
    EXPECT_TRUE(request.supported);
    EXPECT_EQ(request.access, c.access);
    EXPECT_EQ(request.hasFallbackAccess, c.hasFallback);
    // fallbackAccess is only meaningful when a fallback exists, so it is compared only then.
    if (c.hasFallback) {
      EXPECT_EQ(request.fallbackAccess, c.fallback);
    }
    EXPECT_EQ(request.share, c.share);
    EXPECT_EQ(request.disposition, c.disposition);
    EXPECT_EQ(request.flagsAndAttributes, c.flagsAndAttributes);
    EXPECT_EQ(request.moveToEnd, c.moveToEnd);
  }
}

TEST(TranslateOpenFlags, RefusesEitherUnsupportedBit) {
  // One unsupported bit each, then both together with read and share bits, so no other flag can
  // mask the refusal.
  for (FileOpenFlags flags : {0x200001u, 0x400001u, 0x600031u}) {
    SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << flags);
    EXPECT_FALSE(TranslateOpenFlags(flags).supported);
  }
}

}  // namespace
