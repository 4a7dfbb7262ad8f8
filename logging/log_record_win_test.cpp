#include "logging/log_record_win.h"

#include <gtest/gtest.h>

#include "tests/support/log_files_win.h"

namespace {

FILETIME fileTimeOf(WORD hour, WORD minute, WORD second, WORD milliseconds = 0) {
  SYSTEMTIME fields = {};
  fields.wYear = 2024;
  fields.wMonth = 3;
  fields.wDay = 9;
  fields.wHour = hour;
  fields.wMinute = minute;
  fields.wSecond = second;
  fields.wMilliseconds = milliseconds;
  FILETIME time = {};
  SystemTimeToFileTime(&fields, &time);
  return time;
}

// A format whose count overflows: Wine's _vscwprintf reports a negative count
// (it takes a few seconds to count the padding).
const wchar_t kOverflowingFormat[] = L"%2147483647s%s";

}  // namespace

TEST(LogSource, LowerCasesAndCutsAt15) {
  EXPECT_STREQ(L"enlist", LogSource(L"Enlist").text);
  EXPECT_STREQ(L"logger", LogSource(L"LOGGER").text);
  const LogSource twenty(L"ABCDEFGHIJKLMNOPQRST");
  EXPECT_STREQ(L"abcdefghijklmno", twenty.text);
  EXPECT_EQ(L'\0', twenty.text[15]);
  EXPECT_STREQ(L"", LogSource(L"").text);
  EXPECT_STREQ(L"", LogSource(nullptr).text);
  // Only A-Z change; digits, punctuation and other letters stay.
  EXPECT_STREQ(L"my-src_01 \u00c9\u0130z", LogSource(L"My-SRC_01 \u00c9\u0130Z").text);
  // The units after the text are all NUL.
  const LogSource shortSource(L"Ab");
  for (int i = 2; i < 16; ++i) EXPECT_EQ(L'\0', shortSource.text[i]);
}

TEST(LogRecord, FormatMessageUsesWindowsRuntimeConventions) {
  // Plain %s takes a wide string; l is 32-bit; h is 16-bit.
  EXPECT_EQ(L"wide text", LogRecord::formatMessage(L"%s", L"wide text"));
  EXPECT_EQ(L"4000000000", LogRecord::formatMessage(L"%lu", 4000000000UL));
  EXPECT_EQ(L"0x00000003", LogRecord::formatMessage(L"0x%08lx", 3UL));
  EXPECT_EQ(L"4464 x", LogRecord::formatMessage(L"%hu %s", 70000, L"x"));
  EXPECT_EQ(L"-1", LogRecord::formatMessage(L"%ld", -1L));
  EXPECT_EQ(L"a 1 b", LogRecord::formatMessage(L"a %d b", 1));
}

TEST(LogRecord, FormatMessageKeepsLongMessagesWhole) {
  const std::wstring longText(100000, L'x');
  const std::wstring message = LogRecord::formatMessage(L"<%s>", longText.c_str());
  EXPECT_EQ(L"<" + longText + L">", message);
}

TEST(LogRecord, FormatMessageEmptyCases) {
  EXPECT_EQ(L"", LogRecord::formatMessage(nullptr));
  EXPECT_EQ(L"", LogRecord::formatMessage(L""));
  EXPECT_EQ(L"", LogRecord::formatMessage(L"%s", L""));
  // A lone "%" counts 0 units under the Windows runtime: rejected, empty.
  EXPECT_EQ(L"", LogRecord::formatMessage(L"%"));
}

TEST(LogRecord, FormatMessageNegativeCountGivesEmptyMessage) {
  // The count of 2^31 units overflows to a negative number: the message stays empty.
  EXPECT_EQ(L"", LogRecord::formatMessage(kOverflowingFormat, L"a", L"b"));
}

TEST(LogRecord, FormatTime) {
  const LogSource source(L"Enlist");
  EXPECT_EQ(L"14:03:07", LogRecord(2, source, L"m", fileTimeOf(14, 3, 7, 999), 1, 2).formatTime());
  EXPECT_EQ(L"00:00:00", LogRecord(2, source, L"m", fileTimeOf(0, 0, 0), 1, 2).formatTime());
  EXPECT_EQ(L"23:59:59", LogRecord(2, source, L"m", fileTimeOf(23, 59, 59, 500), 1, 2).formatTime());
  // A time that cannot be converted (above 0x7FFFFFFFFFFFFFFF) prints all fields 0.
  FILETIME bad = {0xFFFFFFFFu, 0xFFFFFFFFu};
  EXPECT_EQ(L"00:00:00", LogRecord(2, source, L"m", bad, 1, 2).formatTime());
}

TEST(LogRecord, FormatLineColumns) {
  const LogSource enlist(L"Enlist");
  EXPECT_EQ(L"[09:05:07] [error  ] [enlist         ] [  812:  816] Unable to verify file signature.",
            LogRecord(5, enlist, L"Unable to verify file signature.", fileTimeOf(9, 5, 7), 812, 816).formatLine());
  EXPECT_EQ(L"[14:03:07] [warning] [logger         ] [    1:    2] x",
            LogRecord(4, LogSource(L"LOGGER"), L"x", fileTimeOf(14, 3, 7), 1, 2).formatLine());
  EXPECT_EQ(L"[14:03:07] [info   ] [abcdefghijklmno] [99999:12345] ",
            LogRecord(2, LogSource(L"ABCDEFGHIJKLMNOPQRST"), L"", fileTimeOf(14, 3, 7), 99999, 12345).formatLine());
  // Levels outside 0-6 print "none"; an empty source fills 15 blanks.
  EXPECT_EQ(L"[00:00:01] [none   ] [               ] [    0:    0] m",
            LogRecord(9, LogSource(L""), L"m", fileTimeOf(0, 0, 1), 0, 0).formatLine());
  EXPECT_EQ(L"[00:00:01] [none   ] [x              ] [    3:    4] m",
            LogRecord(-1, LogSource(L"x"), L"m", fileTimeOf(0, 0, 1), 3, 4).formatLine());
  // A message with "\r\n" stays unchanged.
  EXPECT_EQ(L"[00:00:01] [debug  ] [x              ] [    3:    4] a\r\nb",
            LogRecord(1, LogSource(L"x"), L"a\r\nb", fileTimeOf(0, 0, 1), 3, 4).formatLine());
  // A message with "%" characters is not a format any more.
  EXPECT_EQ(L"[00:00:01] [fatal  ] [x              ] [    3:    4] 100% %s",
            LogRecord(6, LogSource(L"x"), L"100% %s", fileTimeOf(0, 0, 1), 3, 4).formatLine());
}

TEST(LogRecord, FormatLineWideIdsArePrintedWhole) {
  EXPECT_EQ(L"[10:00:00] [info   ] [enlist         ] [123456:4294967295] m",
            LogRecord(2, LogSource(L"Enlist"), L"m", fileTimeOf(10, 0, 0), 123456, 4294967295u).formatLine());
  EXPECT_EQ(L"[10:00:00] [info   ] [enlist         ] [    7:100000] m",
            LogRecord(2, LogSource(L"Enlist"), L"m", fileTimeOf(10, 0, 0), 7, 100000).formatLine());
}

TEST(LogRecord, FormatLinePlaceholderOnFormatFailure) {
  EXPECT_STREQ(L"[00:00:00Z] [none   ] [               ] [     :     ]", kLogLinePlaceholder);
  // The printing step of formatLine, with a line format that the runtime rejects.
  EXPECT_EQ(kLogLinePlaceholder, LogRecord::composeLine(L"%", L"10:00:00", L"info", L"x", 1, 2, L"m"));
  EXPECT_EQ(kLogLinePlaceholder, LogRecord::composeLine(L"", L"10:00:00", L"info", L"x", 1, 2, L"m"));
  // With the real line format it prints the line.
  EXPECT_EQ(L"[10:00:00] [info   ] [x              ] [    1:    2] m",
            LogRecord::composeLine(kLogLineFormat, L"10:00:00", L"info", L"x", 1, 2, L"m"));
}

TEST(LogRecord, RejectedMessageFormatGivesLineWithEmptyMessage) {
  const LogRecord record(5, LogSource(L"Enlist"), LogRecord::formatMessage(L"%"), fileTimeOf(9, 5, 7), 812, 816);
  EXPECT_EQ(L"[09:05:07] [error  ] [enlist         ] [  812:  816] ", record.formatLine());
}

TEST(LogRecord, ConstructionFromFormatFillsEveryField) {
  const LogSource source(L"SomeSourceNameLonger");
  FILETIME before = {};
  GetSystemTimeAsFileTime(&before);
  struct Maker {
    static LogRecord make(const LogSource& s, const wchar_t* format, ...) {
      va_list args;
      va_start(args, format);
      LogRecord record(3, s, format, args);
      va_end(args);
      return record;
    }
  };
  const LogRecord record = Maker::make(source, L"%s=%lu", L"n", 42UL);
  FILETIME after = {};
  GetSystemTimeAsFileTime(&after);
  EXPECT_EQ(3, record.level);
  EXPECT_STREQ(L"somesourcenamel", record.source);
  EXPECT_EQ(L"n=42", record.message);
  EXPECT_LE(CompareFileTime(&before, &record.time), 0);
  EXPECT_GE(CompareFileTime(&after, &record.time), 0);
  EXPECT_EQ(GetCurrentProcessId(), record.processId);
  EXPECT_EQ(GetCurrentThreadId(), record.threadId);
  EXPECT_EQ(expectedLine(record), record.formatLine());
}
