// The logger's settings: per-source values with a "default" section behind
// them, read from an optional INI-style file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Section name -> (key -> value); all compared by code unit.
using LogSettings = std::map<std::wstring, std::map<std::wstring, std::wstring>>;

// A source's setting: its own section's value, else "default"'s, else empty.
// Never adds a section or a key.
std::wstring lookupSetting(const LogSettings& settings, const wchar_t* sourceText, const std::wstring& key);

// Lower-cases A-Z; every other unit is kept.
std::wstring lowerCaseAscii(std::wstring text);

// Applies one line of a settings file (without its line ending) to `settings`:
// skips empty lines and comments (";" or "#" first), switches `section` on a
// "[name]" line (lower-cased), stores "key=value" (key lower-cased, nothing
// trimmed) under the current section, ignores lines without "=". Each byte
// becomes one UTF-16 unit (bytes above 127 as their Latin-1 code points).
void applySettingsLine(LogSettings& settings, std::wstring& section, const std::string& line);

// Reads a settings file into `settings`, starting in the empty section name:
// 0, 160 for an absent path, 110 when it cannot be opened, 8 when memory runs
// out, 1359 on any other failure. Opened in text mode, shared for reading only.
uint32_t readSettingsFileInto(LogSettings& settings, const wchar_t* path) noexcept;
