#include "logging/log_settings_win.h"

#include <gtest/gtest.h>

#include "logging/logger_win.h"
#include "tests/support/log_files_win.h"

namespace {

LogSettings parse(const std::vector<std::string>& lines) {
  LogSettings settings;
  std::wstring section;
  for (const std::string& line : lines) applySettingsLine(settings, section, line);
  return settings;
}

}  // namespace

TEST(LogSettings, LookupPrefersTheSourceSectionThenDefault) {
  LogSettings settings;
  settings[L"default"][L"level"] = L"warning";
  settings[L"default"][L"debugger"] = L"false";
  settings[L"enlist"][L"debugger"] = L"true";
  EXPECT_EQ(L"warning", lookupSetting(settings, L"enlist", L"level"));
  EXPECT_EQ(L"true", lookupSetting(settings, L"enlist", L"debugger"));
  EXPECT_EQ(L"false", lookupSetting(settings, L"other", L"debugger"));
  EXPECT_EQ(L"", lookupSetting(settings, L"other", L"file"));
  EXPECT_EQ(L"", lookupSetting(LogSettings(), L"other", L"level"));
  // Section names compare by code unit: "Enlist" is not "enlist".
  EXPECT_EQ(L"false", lookupSetting(settings, L"Enlist", L"debugger"));
  // A lookup adds nothing.
  const LogSettings before = settings;
  lookupSetting(settings, L"nosuch", L"nokey");
  EXPECT_EQ(before, settings);
}

TEST(LogSettings, LineRules) {
  struct Row {
    std::vector<std::string> lines;
    LogSettings expected;
  };
  const Row rows[] = {
      // Sections and keys lower-cased, values kept.
      {{"[Default]", "Level=Debug"}, {{L"default", {{L"level", L"Debug"}}}}},
      {{"[DEFAULT]", "LEVEL=WARNING"}, {{L"default", {{L"level", L"WARNING"}}}}},
      // Nothing trimmed.
      {{"[default]", " level = debug"}, {{L"default", {{L" level ", L" debug"}}}}},
      {{" [default]", "level=x"}, {{L"", {{L"level", L"x"}}}}},
      {{"[ My Section ]", "k=v"}, {{L" my section ", {{L"k", L"v"}}}}},
      // Comments and empty lines.
      {{"; level=debug", "# level=debug", "", "[a]", ";x=y", "#x=y"}, {}},
      // Entries before the first section go to the empty section name.
      {{"level=trace", "[default]", "level=error"}, {{L"", {{L"level", L"trace"}}}, {L"default", {{L"level", L"error"}}}}},
      // Only the first "=" splits; empty values and keys are kept.
      {{"[s]", "a=b=c", "e=", "=v"}, {{L"s", {{L"a", L"b=c"}, {L"e", L""}, {L"", L"v"}}}}},
      // Lines without "=" are ignored, and an unclosed "[" is such a line.
      {{"[s]", "just text", "[unclosed", "k=v"}, {{L"s", {{L"k", L"v"}}}}},
      // "[]" names the empty section; "[" alone is no section; "[x]=1" is a section.
      {{"[s]", "[]", "k=v"}, {{L"", {{L"k", L"v"}}}}},
      {{"[s]", "[", "k=v"}, {{L"s", {{L"k", L"v"}}}}},
      {{"[x]=1]", "k=v"}, {{L"x]=1", {{L"k", L"v"}}}}},
      // A later value of the same key replaces the earlier one; sections reopen.
      {{"[s]", "k=1", "[t]", "k=2", "[S]", "K=3"}, {{L"s", {{L"k", L"3"}}}, {L"t", {{L"k", L"2"}}}}},
      // A CR left at the end of a line stays part of it.
      {{"[s]", "k=v\r"}, {{L"s", {{L"k", L"v\r"}}}}},
      // Bytes above 127 become their Latin-1 units; only A-Z are lower-cased.
      {{"[\xC9T\xC9]", "K\xC9=\xE9"}, {{L"\u00c9t\u00c9", {{L"k\u00c9", L"\u00e9"}}}}},
  };
  int index = 0;
  for (const Row& row : rows) {
    EXPECT_EQ(row.expected, parse(row.lines)) << "row " << index;
    ++index;
  }
}

TEST(LogSettings, ReadSettingsFileErrors) {
  LogSettings settings;
  EXPECT_EQ(160u, readSettingsFileInto(settings, nullptr));
  ScratchFolder scratch;
  EXPECT_EQ(110u, readSettingsFileInto(settings, scratch.File(L"missing.ini").c_str()));
  EXPECT_EQ(110u, readSettingsFileInto(settings, (scratch.path() + L"\\no\\such\\folder.ini").c_str()));
  EXPECT_TRUE(settings.empty());

  Logger logger;
  EXPECT_EQ(160u, logger.readSettingsFile(nullptr));
  EXPECT_EQ(110u, logger.readSettingsFile(scratch.File(L"missing.ini").c_str()));
}

TEST(LogSettings, ReadSettingsFileTextMode) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"settings.ini");
  // CR LF and LF both end a line; the last line needs no line ending.
  ASSERT_TRUE(writeFileBytes(path, "[Default]\r\nLevel=debug\r\n\r\n[Enlist]\ndebugger=TRUE\nlevel=error"));
  LogSettings settings;
  settings[L"default"][L"level"] = L"info";
  settings[L"default"][L"debugger"] = L"false";
  EXPECT_EQ(0u, readSettingsFileInto(settings, path.c_str()));
  const LogSettings expected = {{L"default", {{L"level", L"debug"}, {L"debugger", L"false"}}},
                                {L"enlist", {{L"debugger", L"TRUE"}, {L"level", L"error"}}}};
  EXPECT_EQ(expected, settings);
}

TEST(LogSettings, ReadSettingsFileWhileOthersHoldItOpen) {
  ScratchFolder scratch;
  const std::wstring path = scratch.File(L"settings.ini");
  ASSERT_TRUE(writeFileBytes(path, "[default]\nlevel=fatal\n"));
  // Another reader does not stop it.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  LogSettings settings;
  EXPECT_EQ(0u, readSettingsFileInto(settings, path.c_str()));
  EXPECT_EQ(L"fatal", settings[L"default"][L"level"]);
  CloseHandle(reader);
}

// The table of small settings files, through Logger::configure and the filter.
TEST(LogSettings, SettingsFilesThroughConfigure) {
  struct Check {
    const wchar_t* source;
    LogLevel lowestPassing;
    bool debugger;
  };
  struct Row {
    const char* file;
    std::vector<Check> checks;
  };
  const Row rows[] = {
      // Section names and keys are lower-cased: every source goes to "debug".
      {"[Default]\nLevel=debug\n", {{L"Enlist", 1, false}, {L"other", 1, false}}},
      // Blanks around "=" are kept: no effect on the threshold.
      {"[Default]\n Level = debug\n", {{L"Enlist", 2, false}, {L"other", 2, false}}},
      {"[default]\nlevel =debug\n", {{L"Enlist", 2, false}}},
      {"[default]\nlevel= debug\n", {{L"Enlist", 2, false}}},
      // Comments.
      {"; a comment\n#level=trace\n[default]\n;level=trace\n#debugger=true\n", {{L"Enlist", 2, false}}},
      // A per-source section with its own level and debugger; others unchanged.
      {"[Enlist]\nlevel=error\ndebugger=TRUE\n", {{L"Enlist", 5, true}, {L"LOGGER", 2, false}}},
      // A section with only "debugger" still takes "level" from "default".
      {"[default]\nlevel=warning\n[enlist]\ndebugger=true\n", {{L"Enlist", 4, true}, {L"other", 4, false}}},
      // Entries before the first section go to "" and change nothing here.
      {"level=trace\ndebugger=true\n[default]\n", {{L"Enlist", 2, false}}},
      // The file's values replace the defaults of configure.
      {"[default]\ndebugger=True\nlevel=FATAL\n", {{L"Enlist", 6, true}, {L"x", 6, true}}},
      // Not-a-level, "none" and empty names give "info".
      {"[default]\nlevel=none\n", {{L"Enlist", 2, false}}},
      {"[default]\nlevel=loud\n", {{L"Enlist", 2, false}}},
      {"[default]\nlevel=\n", {{L"Enlist", 2, false}}},
      // "debugger" other than "true" is false.
      {"[default]\ndebugger=yes\n", {{L"Enlist", 2, false}}},
      {"[default]\ndebugger=true \n", {{L"Enlist", 2, false}}},
  };
  ScratchFolder scratch;
  int index = 0;
  for (const Row& row : rows) {
    const std::wstring path = scratch.File((L"settings" + std::to_wstring(index) + L".ini").c_str());
    ASSERT_TRUE(writeFileBytes(path, row.file));
    Logger logger;
    logger.configure(nullptr, path.c_str());
    for (const Check& check : row.checks) {
      const LogSource source(check.source);
      for (LogLevel level = -1; level <= 9; ++level)
        EXPECT_EQ(level >= check.lowestPassing, logger.isLevelEnabled(level, source))
            << "row " << index << " source " << source.text << " level " << level;
      EXPECT_EQ(check.debugger, logger.isDebuggerEnabled(source)) << "row " << index << " source " << source.text;
    }
    EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle()) << "row " << index;
    ++index;
  }
}

TEST(LogSettings, ConfigureDefaultsAndMissingSettingsFile) {
  ScratchFolder scratch;
  Logger logger;
  logger.configure(nullptr, scratch.File(L"missing.ini").c_str());
  const LogSettings expected = {{L"default", {{L"debugger", L"false"}, {L"level", L"info"}}}};
  EXPECT_EQ(expected, logger.settings());
  EXPECT_EQ(INVALID_HANDLE_VALUE, logger.fileHandle());
}
