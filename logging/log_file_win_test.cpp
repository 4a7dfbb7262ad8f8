// Logger::configure and Logger::openFile with real files.
#include "logging/logger_win.h"

#include <gtest/gtest.h>

#include "tests/support/debug_string_listener_win.h"
#include "tests/support/log_files_win.h"
#include "tests/support/unix_link_win.h"

namespace {

// Source tag for every test line. LogSource lower-cases it, so lines show "enlist", as the
// hand-built head in the bytes test spells out.
const LogSource testSource(L"Enlist");
// The UTF-16 little-endian byte order mark. These tests expect it only at the start of a file the
// logger creates.
const std::string kByteOrderMark = "\xFF\xFE";

// Expected file bytes for the records from index from onward: each expected line plus CRLF, as
// UTF-16LE.
std::string linesBytes(const std::vector<LogRecord>& records, size_t from = 0) {
  std::string bytes;
  for (size_t i = from; i < records.size(); ++i) bytes += utf16leBytes(expectedLine(records[i]) + L"\r\n");
  return bytes;
}

}  // namespace

// Calls made before configure are kept in memory and written, in order, when the file opens; a
// level 1 call is below the info threshold and leaves no record.
TEST(LogFile, NewFileStartsWithMarkAndHoldsReplayedLines) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"setup.log");
  Logger logger;
  logger.log(2, testSource, L"early line %d", 1);
  logger.log(1, testSource, L"dropped before configuration");
  logger.log(5, testSource, L"early line %d", 2);
  logger.configure(path.c_str());
  ASSERT_NE(INVALID_HANDLE_VALUE, logger.fileHandle());
  std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(kByteOrderMark + linesBytes(records), readFileBytes(path));

  // Later lines follow, one per call; "info" is the default threshold now.
  logger.log(2, testSource, L"later line");
  // This level 1 call adds no record, so the count grows from 2 to 3 through the level 2 call
  // alone, and the file still has one mark.
  logger.log(1, testSource, L"dropped");
  records = logger.records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(kByteOrderMark + linesBytes(records), readFileBytes(path));
}

// Builds the expected line by hand instead of through expectedLine: time from the record's own
// FILETIME, level 4 as "warning" padded to 7, source padded to 15, ids at least 5 wide, then the
// message and CRLF.
TEST(LogFile, LineBytesAreTheLineFormatPlusCrLf) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"bytes.log");
  Logger logger;
  logger.configure(path.c_str());
  // Non-ASCII units and an embedded line break go to the file unchanged.
  logger.log(4, testSource, L"caf\u00e9 \u4e2d\u6587 %s\r\nsecond part", L"\u00fc");
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(1u, records.size());
  const LogRecord& record = records[0];
  // %s took the wide string L"ü", and the embedded CR LF stayed as it was.
  EXPECT_EQ(L"caf\u00e9 \u4e2d\u6587 \u00fc\r\nsecond part", record.message);
  SYSTEMTIME fields = {};
  ASSERT_TRUE(FileTimeToSystemTime(&record.time, &fields));
  wchar_t head[128];
  swprintf(head, 128, L"[%02u:%02u:%02u] [warning] [enlist         ] [%5lu:%5lu] ", fields.wHour, fields.wMinute,
           fields.wSecond, static_cast<unsigned long>(GetCurrentProcessId()),
           static_cast<unsigned long>(GetCurrentThreadId()));
  const std::wstring line = std::wstring(head) + L"caf\u00e9 \u4e2d\u6587 \u00fc\r\nsecond part\r\n";
  std::string bytes = kByteOrderMark;
  // Each UTF-16 unit is written low byte first: é (U+00E9) gives E9 00, and 中 (U+4E2D) gives 2D
  // 4E.
  for (wchar_t c : line) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(bytes, readFileBytes(path));
}

// Two logger lifetimes on one path. The second run appends after the first run's bytes, with no
// second mark, and writes its pre-configure line ahead of the later one.
TEST(LogFile, ExistingFileIsAppendedWithoutSecondMark) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"runs.log");
  std::string firstRun;
  {
    // The inner scope ends the first logger before the second one opens the same path.
    Logger logger;
    logger.configure(path.c_str());
    logger.log(2, testSource, L"first run");
    firstRun = kByteOrderMark + linesBytes(logger.records());
    EXPECT_EQ(firstRun, readFileBytes(path));
  }
  {
    Logger logger;
    // A level 5 call made before configure is written to the existing file ahead of "second run,
    // after".
    logger.log(5, testSource, L"second run, before the file");
    logger.configure(path.c_str());
    logger.log(2, testSource, L"second run, after");
    EXPECT_EQ(firstRun + linesBytes(logger.records()), readFileBytes(path));
  }
}

TEST(LogFile, ExistingFileWithoutMarkGetsNone) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"plain.log");
  ASSERT_TRUE(writeFileBytes(path, "old"));
  Logger logger;
  // openFile returns a Win32 error code, with 0 for success. A file without the mark gets none
  // added; lines follow the old bytes directly.
  EXPECT_EQ(0u, logger.openFile(path.c_str()));
  logger.log(2, testSource, L"appended");
  EXPECT_EQ("old" + linesBytes(logger.records()), readFileBytes(path));
}

// The missing folder makes the open fail with error 3. The logger records a level 5 line from
// source "logger" on the calling thread and creates neither the folder nor the file.
TEST(LogFile, MissingFolderRecordsTheOpenFailure) {
  ScratchFolder scratch;
  const std::wstring path = scratch.path() + L"\\no such folder\\setup.log";
  Logger logger;
  logger.configure(path.c_str());
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_FALSE(fileExists(path));
  EXPECT_FALSE(fileExists(scratch.path() + L"\\no such folder"));
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(5, records[0].level);
  EXPECT_STREQ(L"logger", records[0].source);
  // The code is printed as eight hex digits: 3 gives "0x00000003".
  EXPECT_EQ(L"Failed to open the log file \"" + path + L"\" with error 0x00000003!", records[0].message);
  EXPECT_EQ(GetCurrentThreadId(), records[0].threadId);
  // Later calls are recorded and write no file.
  logger.log(2, testSource, L"no file");
  // The count grows from 1 to 2: the later call is recorded even though no file exists.
  EXPECT_EQ(2u, logger.records().size());
  EXPECT_FALSE(fileExists(path));
}

TEST(LogFile, OpenFileResults) {
  ScratchFolder scratch;
  Logger logger;
  // A null path returns 160 (ERROR_BAD_ARGUMENTS) and, unlike a path that fails to open, adds no
  // record.
  EXPECT_EQ(160u, logger.openFile(nullptr));
  EXPECT_TRUE(logger.records().empty());
  EXPECT_EQ(3u, logger.openFile((scratch.path() + L"\\missing\\x.log").c_str()));
  EXPECT_EQ(1u, logger.records().size());
  // Open-failure records follow the filter like any other call: a source
  // threshold above "error" drops them.
  const std::wstring settings = scratch.File(L"quiet.ini");
  // The section name matches the failure record's "logger" source, and fatal (6) is above its
  // level 5, so the record is filtered out.
  ASSERT_TRUE(writeFileBytes(settings, "[logger]\nlevel=fatal\n"));
  Logger quiet;
  quiet.configure((scratch.path() + L"\\missing\\y.log").c_str(), settings.c_str());
  EXPECT_TRUE(quiet.records().empty());
  EXPECT_EQ(INVALID_HANDLE_VALUE, quiet.fileHandle());
  // A folder is not a log file: access denied.
  Logger folder;
  // Opening a folder as the log file fails with 5 and is recorded like any other open failure.
  EXPECT_EQ(5u, folder.openFile(scratch.path().c_str()));
  ASSERT_EQ(1u, folder.records().size());
  EXPECT_EQ(L"Failed to open the log file \"" + scratch.path() + L"\" with error 0x00000005!",
            folder.records()[0].message);
}

TEST(LogFile, EmptyFileSettingStillOpens) {
  // "file" present in "default", even empty, makes configure call openFile.
  ScratchFolder scratch;
  const std::wstring settings = scratch.File(L"empty-file.ini");
  // An empty value still makes configure try to open a file, so the message quotes an empty path.
  // Only the prefix is checked because the error code is not pinned.
  ASSERT_TRUE(writeFileBytes(settings, "[default]\nfile=\n"));
  Logger logger;
  logger.configure(nullptr, settings.c_str());
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(0u, records[0].message.find(L"Failed to open the log file \"\" with error 0x"));
}

TEST(LogFile, NoFileWithoutPath) {
  Logger logger;
  // With no path and no settings file, the logger keeps records in memory only. settings() then
  // holds just the "default" section with debugger=false and level=info.
  logger.configure();
  logger.log(2, testSource, L"memory only");
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_EQ(1u, logger.records().size());
  const LogSettings expected = {{L"default", {{L"debugger", L"false"}, {L"level", L"info"}}}};
  EXPECT_EQ(expected, logger.settings());
}

// Section and key names fold to lower case ("[Default]", "FILE="). The file named there replaces
// the given path, so the early line goes to other, and given is never created.
TEST(LogFile, SettingsFileOverridesTheGivenPath) {
  ScratchFolder scratch;
  const std::wstring given = scratch.File(L"given.log");
  const std::wstring other = scratch.File(L"other.log");
  const std::wstring settings = scratch.File(L"override.ini");
  std::string otherBytes;
  // Narrowing each unit to one byte keeps the path intact only while it is ASCII, because the
  // settings reader maps each byte back to one unit.
  for (wchar_t c : other) otherBytes.push_back(static_cast<char>(c));
  ASSERT_TRUE(writeFileBytes(settings, "[Default]\nFILE=" + otherBytes + "\n"));
  Logger logger;
  logger.log(2, testSource, L"early");
  logger.configure(given.c_str(), settings.c_str());
  EXPECT_FALSE(fileExists(given));
  EXPECT_EQ(kByteOrderMark + linesBytes(logger.records()), readFileBytes(other));
  EXPECT_EQ(other, logger.settings()[L"default"][L"file"]);
}

// A file key in any section other than "default" is ignored, including the empty section "[]". No
// open is attempted, so no failure record appears.
TEST(LogFile, OnlyTheDefaultSectionsFileIsUsed) {
  ScratchFolder scratch;
  const std::wstring other = scratch.File(L"source.log");
  const std::wstring settings = scratch.File(L"source-file.ini");
  std::string otherBytes;
  for (wchar_t c : other) otherBytes.push_back(static_cast<char>(c));
  ASSERT_TRUE(writeFileBytes(settings, "[enlist]\nfile=" + otherBytes + "\nfile=x\n[]\nfile=" + otherBytes + "\n"));
  Logger logger;
  logger.configure(nullptr, settings.c_str());
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_FALSE(fileExists(other));
  EXPECT_TRUE(logger.records().empty());
}

TEST(LogFile, SecondConfigureKeepsTheOpenFile) {
  ScratchFolder scratch;
  const std::wstring first = scratch.File(L"first.log");
  const std::wstring second = scratch.File(L"second.log");
  Logger logger;
  logger.configure(first.c_str());
  HANDLE handle = logger.fileHandle();
  // A second configure does not reopen: the handle stays the same and second.log is never created.
  logger.configure(second.c_str());
  EXPECT_EQ(handle, logger.fileHandle());
  EXPECT_FALSE(fileExists(second));
  logger.log(2, testSource, L"still the first file");
  EXPECT_EQ(kByteOrderMark + linesBytes(logger.records()), readFileBytes(first));
}

// A log file reached through a link is never written: the logger keeps no
// file, and one line, also sent to the debugger whatever the settings say,
// says why. The link's target is left as it was.
TEST(LogFile, LinkedFileIsDroppedWithOneDebuggerLine) {
  ScratchFolder scratch;
  const std::wstring target = scratch.File(L"victim.txt");
  ASSERT_TRUE(writeFileBytes(target, "keep"));
  const std::wstring link = scratch.File(L"setup.log");
  ASSERT_TRUE(PointUnixLink(link, target));
  // The listener starts before the logger so that it catches the line sent to the debugger.
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  Logger logger;
  logger.log(2, testSource, L"early");
  // openFile returns 5 for a linked path. The warning lands between the "early" and "later"
  // records.
  EXPECT_EQ(5u, logger.openFile(link.c_str()));
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  logger.log(2, testSource, L"later");
  EXPECT_EQ("keep", readFileBytes(target));
  const std::vector<LogRecord> records = logger.records();
  // Three records: "early", the link warning, and "later"; the warning is the only line the
  // listener receives.
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(L"Not writing the log file \"" + link + L"\": \"" + link + L"\" is reached through a link.",
            records[1].message);
  EXPECT_EQ(LOG_WARNING, records[1].level);
  const std::vector<std::string> sent = listener.drain();
  ASSERT_EQ(1u, sent.size());
  EXPECT_NE(std::string::npos, sent[0].find("Not writing the log file"));
  RemoveUnixLink(link);
}
