/*
 * Pins the exact output of the crash-report text helpers with tables of inputs and expected
 * results. Each case is named by SCOPED_TRACE, so a failure shows which one. The cases cover empty
 * input, separators, buffers too small for the text, values at both ends of the 32-bit range and
 * every branch of the registry outcome.
 */
#include "features/crashreport/src/crashguard/crash_text_win.h"

#include <gtest/gtest.h>

#include <string>

// An empty folder gives bare names, "C:" gains a backslash like any other folder, and "logs/"
// shows that a forward slash does not count as the ending separator.
TEST(CrashTextTest, PathsJoinWithOneBackslash) {
  static const struct {
    const wchar_t* folder;
    const wchar_t* crashLog;
    const wchar_t* dbgHelp;
  } kCases[] = {
      {L"", L"crash.log", L"dbghelp.dll"},
      {L"C:\\ProgramData\\log", L"C:\\ProgramData\\log\\crash.log", L"C:\\ProgramData\\log\\dbghelp.dll"},
      {L"C:\\ProgramData\\log\\", L"C:\\ProgramData\\log\\crash.log", L"C:\\ProgramData\\log\\dbghelp.dll"},
      {L"C:", L"C:\\crash.log", L"C:\\dbghelp.dll"},
      // Only a backslash counts as a separator.
      {L"logs/", L"logs/\\crash.log", L"logs/\\dbghelp.dll"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(crashLogPathFor(c.folder), c.crashLog);
    EXPECT_EQ(dbgHelpPathIn(c.folder), c.dbgHelp);
  }
}

// In the first case the backslashes sit at 2, 14, 29 and 35, and the whole folder is 39 long. In
// the UNC case the doubled leading backslash yields no prefix, and the relative "log" yields only
// its own length.
TEST(CrashTextTest, FolderTreeFromTheOutermostIn) {
  static const struct {
    const wchar_t* folder;
    std::vector<size_t> lengths;
  } kCases[] = {
      {L"C:\\ProgramData\\TARVO Software\\Tarvo\\log", {2, 14, 29, 35, 39}},
      {L"C:\\a\\", {2, 4}},
      {L"\\\\server\\share\\log", {8, 14, 18}},
      {L"log", {3}},
      {L"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(folderTreePrefixes(c.folder), c.lengths);
  }
}

// formatHex drops leading zeros and writes lower case: 0x00401A2C prints as 401a2c, 0 as a single
// 0, and 0xFFFFFFFF as all eight digits.
TEST(CrashTextTest, ReportLinesAreExact) {
  static const struct {
    uint32_t address;
    uint32_t code;
    const wchar_t* line;
  } kCases[] = {
      {0x00401A2C, 0xC0000005, L"Unhandled exception: Address=401a2c Code=c0000005\r\n"},
      {0, 0x80000003, L"Unhandled exception: Address=0 Code=80000003\r\n"},
      {0xFFFFFFFF, 0xE06D7363, L"Unhandled exception: Address=ffffffff Code=e06d7363\r\n"},
      {0x10, 0x1, L"Unhandled exception: Address=10 Code=1\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    wchar_t out[kReportBufferChars] = {};
    formatExceptionLine(c.address, c.code, out, kReportBufferChars);
    EXPECT_STREQ(out, c.line);
  }
}

// Statuses 82 and 120 show that decimal error codes appear in hex, as 52 and 78, with no prefix.
TEST(CrashTextTest, DumpReportShowsStatusInHex) {
  static const struct {
    uint32_t status;
    const wchar_t* text;
  } kCases[] = {
      {0, L"====================\r\nMinidump saved successfully."},
      {82, L"====================\r\nMinidump generation failed with error: 52"},
      {120, L"====================\r\nMinidump generation failed with error: 78"},
      {0x8007000E, L"====================\r\nMinidump generation failed with error: 8007000e"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.status);
    wchar_t out[kReportBufferChars] = {};
    formatDumpReport(c.status, out, kReportBufferChars);
    EXPECT_STREQ(out, c.text);
  }
}

TEST(CrashTextTest, BoundedAppendCutsAndTerminates) {
  wchar_t out[8] = L"ab";
  // Eight slots hold seven characters, so only five of the nine appended ones fit after "ab".
  appendBounded(out, 8, L"cdefghijk");
  EXPECT_STREQ(out, L"abcdefg");
  wchar_t small[4] = {};
  // A four-slot buffer keeps the first three characters of the line and the terminator.
  formatExceptionLine(0x401000, 0xC0000005, small, 4);
  EXPECT_STREQ(small, L"Unh");
}

// In decimal, 0x01DA4C2B is 31083563 and 0x9F3E2A10 is 2671651344, and they are printed back to
// back. In the last case 0xFFFFFFFF is 4294967295, followed by 7.
TEST(CrashTextTest, DumpFileNameIsHighThenLowInDecimal) {
  static const struct {
    uint32_t high;
    uint32_t low;
    const wchar_t* name;
  } kCases[] = {
      {0x01DA4C2B, 0x9F3E2A10, L"unp310835632671651344.mdmp"},
      {0, 0, L"unp00.mdmp"},
      {0xFFFFFFFF, 7, L"unp42949672957.mdmp"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    wchar_t out[kDumpPathChars] = {};
    formatDumpFileName(c.high, c.low, out, kDumpPathChars);
    EXPECT_STREQ(out, c.name);
  }
}

// One case for each attempt of kDumpAttempts, each type a subset of the one before.
TEST(CrashTextTest, DumpTypeNarrowsTwice) {
  static constexpr struct {
    int failedAttempts;
    uint32_t type;
  } kCases[] = {{0, 0x41164}, {1, 0x164}, {2, 0x4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.failedAttempts);
    EXPECT_EQ(dumpTypeForAttempt(c.failedAttempts), c.type);
  }
}

// Boundaries around 5.0: 5.0 fails and 5.1 passes. 4.9 fails despite its high minor, and the
// non-NT platform fails whatever its version.
TEST(CrashTextTest, FilterNeedsNtAboveFiveZero) {
  static constexpr struct {
    DWORD platform;
    DWORD major;
    DWORD minor;
    bool supported;
  } kCases[] = {
      {VER_PLATFORM_WIN32_NT, 5, 0, false}, {VER_PLATFORM_WIN32_NT, 5, 1, true},
      {VER_PLATFORM_WIN32_NT, 6, 0, true},  {VER_PLATFORM_WIN32_NT, 10, 0, true},
      {VER_PLATFORM_WIN32_NT, 4, 9, false}, {VER_PLATFORM_WIN32_WINDOWS, 6, 1, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.platform << " " << c.major << "." << c.minor);
    EXPECT_EQ(isSupportedWindows(c.platform, c.major, c.minor), c.supported);
  }
}

TEST(CrashTextTest, ProductStringFromQueryOutcome) {
  // folder is a zero-filled 260-character buffer, 520 bytes, the size passed below. full has no
  // NUL at all, like a value that filled every byte.
  wchar_t folder[260] = L"C:\\Tarvo";
  wchar_t full[260];
  for (wchar_t& c : full) c = L'x';
  // 18 bytes are the eight-character folder and its NUL. Only REG_SZ yields text. 520 returned
  // bytes, equal to the buffer size, give ERROR_BUFFER_OVERFLOW before the unterminated buffer is
  // read.
  static const struct {
    const char* name;
    LONG status;
    DWORD type;
    const wchar_t* buffer;
    DWORD bytes;
    uint32_t result;
    const wchar_t* text;
  } kCases[] = {
      {"string", ERROR_SUCCESS, REG_SZ, folder, 18, 0, L"C:\\Tarvo"},
      {"expandable", ERROR_SUCCESS, REG_EXPAND_SZ, folder, 18, 0, L""},
      {"number", ERROR_SUCCESS, REG_DWORD, folder, 4, 0, L""},
      {"fills the buffer", ERROR_SUCCESS, REG_SZ, full, 520, ERROR_BUFFER_OVERFLOW, L""},
      {"missing", ERROR_FILE_NOT_FOUND, REG_NONE, folder, 0, ERROR_FILE_NOT_FOUND, L""},
      {"too long", ERROR_MORE_DATA, REG_SZ, folder, 600, ERROR_MORE_DATA, L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty to show that every outcome, error or not, clears the text.
    std::wstring text = L"stale";
    EXPECT_EQ(productStringFromQuery(c.status, c.type, c.buffer, c.bytes, 520, text), c.result);
    EXPECT_EQ(text, c.text);
  }
}
