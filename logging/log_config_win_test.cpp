// Start-up configuration through the real registry under Wine, and
// the real static objects.
#include "logging/log_config_win.h"

#include <gtest/gtest.h>

#include "logging/logger_win.h"
#include "tests/support/log_files_win.h"

namespace {

// A key of the tests' own for the reader's table; the real key is used below.
const std::wstring kTestKey = L"Software\\TARVO Software\\Tarvo logging test " + std::to_wstring(GetCurrentProcessId());
const std::string kByteOrderMark = "\xFF\xFE";

std::string linesBytes(const std::vector<LogRecord>& records) {
  std::string bytes;
  for (const LogRecord& record : records) bytes += utf16leBytes(expectedLine(record) + L"\r\n");
  return bytes;
}

// Stores `text` without its terminating NUL: the data handed over continues
// with a unit that is not NUL, so nothing adds one.
bool setStringWithoutNul(TestRegistryKey& key, const std::wstring& text) {
  const std::wstring data = text + L"X";
  return key.setValue(kSetupLogValue, REG_SZ, data.c_str(), static_cast<DWORD>(text.size() * sizeof(wchar_t)));
}

// The value's raw data as stored.
std::string rawValue(const std::wstring& subKey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
    return std::string();
  DWORD size = 0;
  DWORD type = 0;
  std::string data;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    data.assign(size, '\0');
    RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    data.resize(size);
  }
  RegCloseKey(key);
  return data;
}

}  // namespace

TEST(LogConfig, KeyAndValueNames) {
  EXPECT_STREQ(L"Software\\TARVO Software\\Tarvo", kSetupLogKey);
  EXPECT_STREQ(L"SetupLog", kSetupLogValue);
}

TEST(LogConfig, ReadSetupLogPathTable) {
  TestRegistryKey key(kTestKey);
  ASSERT_TRUE(key.ok());
  const wchar_t* subKey = kTestKey.c_str();

  // Missing key, missing value.
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, (kTestKey + L"\\missing").c_str(), kSetupLogValue));
  key.deleteValue(kSetupLogValue);
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // A plain REG_SZ.
  ASSERT_TRUE(key.setString(kSetupLogValue, L"C:\\logs\\setup.log"));
  EXPECT_EQ(L"C:\\logs\\setup.log", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // Other types count as absent; REG_EXPAND_SZ is not expanded, it is ignored.
  ASSERT_TRUE(key.setString(kSetupLogValue, L"%TEMP%\\setup.log", REG_EXPAND_SZ));
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));
  const wchar_t multi[] = L"C:\\a.log\0\0";
  ASSERT_TRUE(key.setValue(kSetupLogValue, REG_MULTI_SZ, multi, sizeof(multi)));
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));
  const DWORD number = 42;
  ASSERT_TRUE(key.setValue(kSetupLogValue, REG_DWORD, &number, sizeof(number)));
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // Stored without a terminating NUL: all of its characters.
  ASSERT_TRUE(setStringWithoutNul(key, L"C:\\logs\\no-nul.log"));
  const std::string raw = rawValue(kTestKey, kSetupLogValue);
  ASSERT_EQ(utf16leBytes(L"C:\\logs\\no-nul.log"), raw) << "the value must really lack its NUL";
  EXPECT_EQ(L"C:\\logs\\no-nul.log", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // Up to the first NUL.
  const wchar_t embedded[] = L"C:\\first.log\0C:\\second.log";
  ASSERT_TRUE(key.setValue(kSetupLogValue, REG_SZ, embedded, sizeof(embedded)));
  EXPECT_EQ(L"C:\\first.log", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // Empty data and a lone NUL give no path.
  ASSERT_TRUE(key.setValue(kSetupLogValue, REG_SZ, L"", 0));
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));
  ASSERT_TRUE(key.setString(kSetupLogValue, L""));
  EXPECT_EQ(L"", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // An odd byte count: the whole units only.
  const wchar_t odd[] = L"C:\\oddXY";
  ASSERT_TRUE(key.setValue(kSetupLogValue, REG_SZ, odd, 7 * sizeof(wchar_t) + 1));
  EXPECT_EQ(L"C:\\oddX", readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));

  // A long path stays whole.
  const std::wstring longPath = L"C:\\" + std::wstring(1000, L'p') + L".log";
  ASSERT_TRUE(key.setString(kSetupLogValue, longPath));
  EXPECT_EQ(longPath, readSetupLogPath(HKEY_LOCAL_MACHINE, subKey, kSetupLogValue));
}

TEST(LogConfig, ReadsThe32BitView) {
  TestRegistryKey key(kTestKey);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.setString(kSetupLogValue, L"C:\\view.log"));
  // The value is in the 32-bit view (WOW6432Node), not in the 64-bit one.
  HKEY native = nullptr;
  const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &native);
  if (opened == ERROR_SUCCESS) {
    EXPECT_NE(ERROR_SUCCESS, RegQueryValueExW(native, kSetupLogValue, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(native);
  }
  EXPECT_EQ(L"C:\\view.log", readSetupLogPath(HKEY_LOCAL_MACHINE, kTestKey.c_str(), kSetupLogValue));
}

// The real key path, HKLM "Software\TARVO Software\Tarvo", with loggers of the
// test's own.
TEST(LogConfig, RealKeyAbsentValue) {
  TestRegistryKey key(kSetupLogKey);
  ASSERT_TRUE(key.ok());
  key.deleteValue(kSetupLogValue);
  Logger logger;
  logger.log(2, LogSource(L"Enlist"), L"stays in memory");
  configureLoggingFromRegistry(logger, HKEY_LOCAL_MACHINE, kSetupLogKey);
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_EQ(1u, logger.records().size());
  const LogSettings expected = {{L"default", {{L"debugger", L"false"}, {L"level", L"info"}}}};
  EXPECT_EQ(expected, logger.settings());
}

TEST(LogConfig, RealKeyExpandStringIgnored) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"expand.log");
  TestRegistryKey key(kSetupLogKey);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.setString(kSetupLogValue, path, REG_EXPAND_SZ));
  Logger logger;
  configureLoggingFromRegistry(logger, HKEY_LOCAL_MACHINE, kSetupLogKey);
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_FALSE(fileExists(path));
  EXPECT_TRUE(logger.records().empty());
  EXPECT_EQ(0u, logger.settings()[L"default"].count(L"file"));
}

TEST(LogConfig, RealKeyValueWithoutNul) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"no-nul.log");
  TestRegistryKey key(kSetupLogKey);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(setStringWithoutNul(key, path));
  ASSERT_EQ(utf16leBytes(path), rawValue(kSetupLogKey, kSetupLogValue));
  {
    Logger logger;
    logger.log(2, LogSource(L"Enlist"), L"replayed");
    configureLoggingFromRegistry(logger, HKEY_LOCAL_MACHINE, kSetupLogKey);
    ASSERT_NE(INVALID_HANDLE_VALUE, logger.fileHandle());
    EXPECT_EQ(path, logger.settings()[L"default"][L"file"]);
    EXPECT_EQ(kByteOrderMark + linesBytes(logger.records()), readFileBytes(path));
  }
  EXPECT_FALSE(fileExists(path + L"X"));
}

TEST(LogConfig, RealKeyPathInMissingFolder) {
  ScratchFolder scratch;
  const std::wstring path = scratch.path() + L"\\missing\\setup.log";
  TestRegistryKey key(kSetupLogKey);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.setString(kSetupLogValue, path));
  Logger logger;
  configureLoggingFromRegistry(logger, HKEY_LOCAL_MACHINE, kSetupLogKey);
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
  EXPECT_FALSE(fileExists(path));
  const std::vector<LogRecord> records = logger.records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(5, records[0].level);
  EXPECT_STREQ(L"logger", records[0].source);
  EXPECT_EQ(L"Failed to open the log file \"" + path + L"\" with error 0x00000003!", records[0].message);
  EXPECT_EQ(L"] Failed to open the log file \"" + path + L"\" with error 0x00000003!",
            records[0].formatLine().substr(records[0].formatLine().find(L"] Failed")));
}

// The process-wide objects: before configuration, then initLogging() through
// the real key. theLogger keeps its file open until the process ends, so this
// is the only test that configures it.
TEST(LogStatics, TheLoggerFromConstructionToInitLogging) {
  EXPECT_STREQ(L"logger", loggerSource.text);
  EXPECT_STREQ(L"enlist", registrarSource.text);
  EXPECT_EQ(7u, logLevelNames.size());
  EXPECT_EQ(INVALID_HANDLE_VALUE, theLogger.fileHandle());
  EXPECT_TRUE(theLogger.settings().empty());

  // Before configuration: level 1 dropped, level 2 recorded, nothing written.
  const size_t before = theLogger.records().size();
  theLogger.log(1, registrarSource, L"dropped");
  theLogger.log(LOG_INFO, registrarSource, L"Running Enlist32.exe with following command line arguments: %s", L"x.dll");
  std::vector<LogRecord> records = theLogger.records();
  ASSERT_EQ(before + 1, records.size());
  EXPECT_STREQ(L"enlist", records.back().source);

  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"the-logger.log");
  TestRegistryKey key(kSetupLogKey);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key.setString(kSetupLogValue, path));
  initLogging();
  ASSERT_NE(INVALID_HANDLE_VALUE, theLogger.fileHandle());
  records = theLogger.records();
  EXPECT_EQ(kByteOrderMark + linesBytes(records), readFileBytes(path));

  theLogger.log(LOG_ERROR, registrarSource, L"Unable to verify file signature.");
  theLogger.log(LOG_WARNING, registrarSource, L"A call to cmnosFree failed with error 0x%8lx!", 5UL);
  records = theLogger.records();
  EXPECT_EQ(L"A call to cmnosFree failed with error 0x       5!", records.back().message);
  EXPECT_EQ(kByteOrderMark + linesBytes(records), readFileBytes(path));
}
