/*
 * Pins the level numbers and the order of the name table, then checks both lookup directions: ends
 * of the int32 range, case folding, and names that must fall back to info.
 */
#include "logging/log_level_win.h"

#include <gtest/gtest.h>

TEST(LogLevel, ConstantsAndNameTable) {
  EXPECT_EQ(0, LOG_TRACE);
  EXPECT_EQ(1, LOG_DEBUG);
  EXPECT_EQ(2, LOG_INFO);
  EXPECT_EQ(3, LOG_NOTICE);
  EXPECT_EQ(4, LOG_WARNING);
  EXPECT_EQ(5, LOG_ERROR);
  EXPECT_EQ(6, LOG_FATAL);
  const std::vector<std::wstring> expected = {L"trace", L"debug", L"info", L"notice", L"warning", L"error", L"fatal"};
  EXPECT_EQ(expected, logLevelNames);
}

TEST(LogLevel, DisplayNames) {
  EXPECT_STREQ(L"trace", levelName(0));
  EXPECT_STREQ(L"info", levelName(2));
  EXPECT_STREQ(L"warning", levelName(4));
  EXPECT_STREQ(L"fatal", levelName(6));
  EXPECT_STREQ(L"none", levelName(7));
  EXPECT_STREQ(L"none", levelName(9));
  EXPECT_STREQ(L"none", levelName(-1));
  // INT32_MIN and INT32_MAX hit both range checks in levelName, below 0 and at or above the table
  // size.
  EXPECT_STREQ(L"none", levelName(INT32_MIN));
  EXPECT_STREQ(L"none", levelName(INT32_MAX));
}

TEST(LogLevel, LevelFromNameTable) {
  struct Row {
    const wchar_t* name;
    LogLevel level;
  };
  // "none" is not in the table, so it falls back to info like any unknown name. Blank padding,
  // abbreviations, plurals, digits and a non-ASCII capital all miss as well.
  const Row rows[] = {
      {L"trace", 0},   {L"debug", 1},    {L"info", 2},      {L"notice", 3},     {L"warning", 4},
      {L"error", 5},   {L"fatal", 6},    {L"WARNING", 4},   {L"Warning", 4},    {L"TrAcE", 0},
      {L"FATAL", 6},   {L"DEBUG", 1},    {L"none", 2},      {L"NONE", 2},       {L"", 2},
      {L"verbose", 2}, {L" debug", 2},   {L"debug ", 2},    {L"warn", 2},       {L"errors", 2},
      {L"5", 2},       {L"\u00c9rror", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.level, levelFromName(row.name)) << "name \"" << row.name << "\"";
    // Each row goes through both overloads, so the C string and std::wstring lookups must agree.
    EXPECT_EQ(row.level, levelFromName(std::wstring(row.name))) << "name \"" << row.name << "\"";
  }
  EXPECT_EQ(2, levelFromName(static_cast<const wchar_t*>(nullptr)));
  // Only A-Z fold: a text that differs beyond ASCII never matches.
  EXPECT_EQ(2, levelFromName(std::wstring(L"debug\0x", 7)));
}

TEST(LogLevel, EqualsIgnoringCase) {
  EXPECT_TRUE(equalsIgnoringCase(L"TRUE", L"true"));
  EXPECT_TRUE(equalsIgnoringCase(L"tRuE", L"true"));
  EXPECT_FALSE(equalsIgnoringCase(L"true ", L"true"));
  // An empty text against "true" fails on the length check alone.
  EXPECT_FALSE(equalsIgnoringCase(L"", L"true"));
  EXPECT_FALSE(equalsIgnoringCase(L"true", nullptr));
}
