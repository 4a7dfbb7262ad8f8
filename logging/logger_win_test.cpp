#include "logging/logger_win.h"

#include "cmnos/trust/place_facts_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "tests/support/debug_string_listener_win.h"
#include "tests/support/log_files_win.h"

namespace {

const LogSource testSource(L"Enlist");
const LogSource otherSource(L"OTHER");

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// "Z:\dev\full" under Wine: opens for appending, and every write fails (disk full).
const wchar_t kFullDevice[] = L"Z:\\dev\\full";

bool fullDeviceAvailable() {
  HANDLE file = CreateFileW(kFullDevice, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, "ab", 2, &written, nullptr);
  CloseHandle(file);
  return !wrote;
}

}  // namespace

TEST(Logger, NewLoggerIsEmpty) {
  Logger logger;
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_TRUE(logger.records().empty());
  EXPECT_TRUE(logger.settings().empty());
  EXPECT_FALSE(logger.isDebuggerEnabled(testSource));
}

TEST(Logger, RecordingBeforeConfiguration) {
  Logger logger;
  // Empty settings: the threshold is "info".
  EXPECT_FALSE(logger.isLevelEnabled(1, testSource));
  EXPECT_TRUE(logger.isLevelEnabled(2, testSource));
  logger.log(1, testSource, L"dropped");
  logger.log(-1, testSource, L"dropped too");
  EXPECT_TRUE(logger.records().empty());
  logger.log(2, testSource, L"kept %s %lu", L"early", 7UL);
  logger.log(9, testSource, L"level nine");
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(2, records[0].level);
  EXPECT_STREQ(L"enlist", records[0].source);
  EXPECT_EQ(L"kept early 7", records[0].message);
  EXPECT_EQ(GetCurrentThreadId(), records[0].threadId);
  EXPECT_EQ(GetCurrentProcessId(), records[0].processId);
  EXPECT_EQ(9, records[1].level);
  EXPECT_NE(std::wstring::npos, records[1].formatLine().find(L"[none   ]"));
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  // Nothing was configured: the settings are still empty.
  EXPECT_TRUE(logger.settings().empty());
}

TEST(Logger, AbsentFormatGivesEmptyMessage) {
  Logger logger;
  logger.log(2, testSource, nullptr);
  logger.log(2, testSource, L"%");
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ(L"", records[0].message);
  EXPECT_EQ(L"", records[1].message);
  const std::wstring line = records[1].formatLine();
  EXPECT_EQ(L"] ", line.substr(line.size() - 2));
}

TEST(Logger, LevelFilterWithWarningThreshold) {
  ScratchFolder scratch;
  for (const char* name : {"warning", "WARNING", "Warning"}) {
    const std::wstring settings = scratch.File(L"warning.ini");
    ASSERT_TRUE(writeFileBytes(settings, std::string("[default]\nlevel=") + name + "\n"));
    Logger logger;
    logger.configure(nullptr, settings.c_str());
    for (LogLevel level = -1; level <= 9; ++level) logger.log(level, testSource, L"level %ld", static_cast<long>(level));
    const std::vector<LogRecord> records = logger.records();
    std::vector<LogLevel> levels;
    for (const LogRecord& record : records) levels.push_back(record.level);
    EXPECT_EQ((std::vector<LogLevel>{4, 5, 6, 7, 8, 9}), levels) << name;
  }
}

TEST(Logger, LevelFilterExtremes) {
  ScratchFolder scratch;
  const std::wstring settings = scratch.File(L"trace.ini");
  ASSERT_TRUE(writeFileBytes(settings, "[default]\nlevel=trace\n[enlist]\nlevel=fatal\n"));
  Logger logger;
  logger.configure(nullptr, settings.c_str());
  EXPECT_FALSE(logger.isLevelEnabled(-1, otherSource));
  EXPECT_FALSE(logger.isLevelEnabled(INT32_MIN, otherSource));
  EXPECT_TRUE(logger.isLevelEnabled(0, otherSource));
  EXPECT_FALSE(logger.isLevelEnabled(5, testSource));
  EXPECT_TRUE(logger.isLevelEnabled(6, testSource));
  EXPECT_TRUE(logger.isLevelEnabled(9, testSource));
  EXPECT_TRUE(logger.isLevelEnabled(INT32_MAX, testSource));
}

TEST(Logger, DebuggerTargetGetsTheLineWithItsEnding) {
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  ScratchFolder scratch;
  const std::wstring settings = scratch.File(L"debugger.ini");
  ASSERT_TRUE(writeFileBytes(settings, "[enlist]\ndebugger=TRUE\n"));
  Logger logger;
  logger.configure(nullptr, settings.c_str());
  logger.log(2, testSource, L"to the debugger");
  logger.log(2, otherSource, L"not to the debugger");
  logger.log(1, testSource, L"filtered out");
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(2u, records.size());
  const std::vector<std::string> received = listener.drain();
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(narrow(expectedLine(records[0]) + L"\r\n"), received[0]);
}

TEST(Logger, NoDebuggerOutputByDefault) {
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  Logger logger;
  logger.log(2, testSource, L"before configuration");
  logger.configure();
  logger.log(5, testSource, L"after configuration");
  EXPECT_EQ(2u, logger.records().size());
  EXPECT_TRUE(listener.drain().empty());
}

TEST(Logger, OpenFailureGoesToTheDebuggerWhenAsked) {
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  ScratchFolder scratch;
  const std::wstring settings = scratch.File(L"open-failure.ini");
  ASSERT_TRUE(writeFileBytes(settings, "[logger]\ndebugger=true\n"));
  const std::wstring path = scratch.path() + L"\\missing\\x.log";
  Logger logger;
  logger.configure(path.c_str(), settings.c_str());
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(1u, records.size());
  const std::vector<std::string> received = listener.drain();
  ASSERT_EQ(1u, received.size());
  EXPECT_EQ(narrow(expectedLine(records[0]) + L"\r\n"), received[0]);
  EXPECT_NE(std::string::npos, received[0].find("[error  ] [logger         ]"));
}

// The device every user may write to, in a folder that is a mount point
// (which Wine shows as a link), is no place the logger would write to; here
// only its failing writes matter, so both read as an administrator's plain
// file and folder at the path asked for.
PlaceFacts FactsOfAPlainPlace(HANDLE, const std::wstring& path) {
  PlaceFacts facts;
  facts.known = true;
  facts.folder = path == L"Z:\\dev";
  facts.owner = TrustedProcessUser();
  facts.hasDacl = true;
  facts.finalPath = L"\\\\?\\" + path;
  return facts;
}

TEST(Logger, FailedWriteGoesToTheDebuggerExactlyOnce) {
  if (!fullDeviceAvailable()) GTEST_SKIP() << "Z:\\dev\\full is not a failing file here";
  struct SeamBack {
    ~SeamBack() { placeFactsSeam() = PlaceFactsSeam(); }
  } seamBack;
  placeFactsSeam().read = FactsOfAPlainPlace;
  ScratchFolder scratch;
  for (const char* debugger : {"false", "true", "TRUE"}) {
    DebugStringListener listener;
    ASSERT_TRUE(listener.ok());
    const std::wstring settings = scratch.File(L"full.ini");
    ASSERT_TRUE(writeFileBytes(settings, std::string("[default]\ndebugger=") + debugger + "\n"));
    Logger logger;
    logger.log(2, testSource, L"recorded early, replay fails quietly");
    logger.configure(kFullDevice, settings.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, logger.fileHandle())
        << debugger << (logger.records().empty() ? std::wstring() : logger.records().back().message);
    // The failed replay sends nothing to the debugger.
    EXPECT_TRUE(listener.drain().empty()) << debugger;

    logger.log(5, testSource, L"the write of this line fails");
    const std::vector<LogRecord> records = logger.records();
    ASSERT_EQ(2u, records.size());
    const std::vector<std::string> received = listener.drain();
    ASSERT_EQ(1u, received.size()) << debugger;
    EXPECT_EQ(narrow(expectedLine(records[1]) + L"\r\n"), received[0]) << debugger;

    // Later calls go on writing to the same handle.
    logger.log(5, testSource, L"again");
    EXPECT_EQ(1u, listener.drain().size()) << debugger;
  }
}

TEST(Logger, SuccessfulWriteWithDebuggerTrueReachesBothOnce) {
  DebugStringListener listener;
  ASSERT_TRUE(listener.ok());
  ScratchFolder scratch;
  const std::wstring settings = scratch.File(L"both.ini");
  const std::wstring logFile = scratch.File(L"both.log");
  ASSERT_TRUE(writeFileBytes(settings, "[default]\ndebugger=true\n"));
  {
    Logger logger;
    logger.configure(logFile.c_str(), settings.c_str());
    logger.log(4, testSource, L"both targets");
    const std::vector<LogRecord> records = logger.records();
    ASSERT_EQ(1u, records.size());
    const std::vector<std::string> received = listener.drain();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(narrow(expectedLine(records[0]) + L"\r\n"), received[0]);
    EXPECT_EQ("\xFF\xFE" + utf16leBytes(expectedLine(records[0]) + L"\r\n"), readFileBytes(logFile));
  }
}

TEST(Logger, ConcurrentCallsKeepEveryLineWholeAndEveryRecord) {
  ScratchFolder scratch;
  const std::wstring logFile = scratch.File(L"threads.log");
  constexpr int kThreads = 8;
  constexpr int kLinesPerThread = 300;
  {
    Logger logger;
    logger.configure(logFile.c_str());
    ASSERT_NE(INVALID_HANDLE_VALUE, logger.fileHandle());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, t] {
        const LogSource source((L"Thread" + std::to_wstring(t)).c_str());
        for (int i = 0; i < kLinesPerThread; ++i)
          logger.log(2 + (i % 5), source, L"thread %d line %d %s", t, i, L"with some padding text to make lines long");
      });
    }
    for (std::thread& thread : threads) thread.join();

    const std::vector<LogRecord> records = logger.records();
    ASSERT_EQ(static_cast<size_t>(kThreads * kLinesPerThread), records.size());
    // Records are in the order in which their times were taken.
    for (size_t i = 1; i < records.size(); ++i) EXPECT_LE(CompareFileTime(&records[i - 1].time, &records[i].time), 0);

    const std::string bytes = readFileBytes(logFile);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ("\xFF\xFE", bytes.substr(0, 2));
    const std::wstring text = fromUtf16le(bytes.substr(2));
    ASSERT_EQ(L"\r\n", text.substr(text.size() - 2));
    const std::vector<std::wstring> lines = splitLines(text);
    ASSERT_EQ(records.size(), lines.size());
    // Every line in the file is the whole line of one record, each once.
    std::multiset<std::wstring> expected;
    for (const LogRecord& record : records) expected.insert(expectedLine(record));
    std::multiset<std::wstring> actual(lines.begin(), lines.end());
    EXPECT_TRUE(expected == actual);
  }
}

TEST(Logger, ConcurrentCallsDuringConfigure) {
  ScratchFolder scratch;
  const std::wstring logFile = scratch.File(L"configure.log");
  Logger logger;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < 200; ++i) logger.log(2, testSource, L"%d:%d", t, i);
    });
  logger.configure(logFile.c_str());
  for (std::thread& thread : threads) thread.join();
  // Every record reaches the file exactly once, by the replay or by its own
  // write (a writer that comes after the replay of its record skips it), and
  // every line is whole.
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(800u, records.size());
  const std::wstring text = fromUtf16le(readFileBytes(logFile).substr(2));
  const std::vector<std::wstring> lines = splitLines(text);
  std::multiset<std::wstring> expected;
  for (const LogRecord& record : records) expected.insert(expectedLine(record));
  const std::multiset<std::wstring> actual(lines.begin(), lines.end());
  EXPECT_TRUE(expected == actual);
}
