// Severity levels, their names and the name lookup.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using LogLevel = int32_t;

constexpr LogLevel LOG_TRACE = 0;
constexpr LogLevel LOG_DEBUG = 1;
constexpr LogLevel LOG_INFO = 2;
constexpr LogLevel LOG_NOTICE = 3;
constexpr LogLevel LOG_WARNING = 4;
constexpr LogLevel LOG_ERROR = 5;
constexpr LogLevel LOG_FATAL = 6;

// The level-name table: "trace" .. "fatal" for 0 .. 6. A static object built at
// process start (log_statics_win.cpp, in their fixed order) and fixed afterwards.
extern const std::vector<std::wstring> logLevelNames;

// Display name of a level: its table name, or "none" outside 0..6.
const wchar_t* levelName(LogLevel level) noexcept;

// Number of a level name, compared with the table ignoring case (A-Z only);
// absent, empty or unknown names (and "none") give 2 ("info").
LogLevel levelFromName(const wchar_t* name) noexcept;
LogLevel levelFromName(const std::wstring& name) noexcept;

// True when the two texts are equal ignoring the case of A-Z.
bool equalsIgnoringCase(const std::wstring& a, const wchar_t* b) noexcept;
