// For the logging tests: files as bytes and UTF-16 text, the line a record
// must give, and registry values set for a test and taken back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "logging/log_record_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/test_registry_key_win.h"


std::string readFileBytes(const std::wstring& path);
bool writeFileBytes(const std::wstring& path, const std::string& bytes);
bool fileExists(const std::wstring& path);

// The UTF-16LE bytes of a wide text.
std::string utf16leBytes(const std::wstring& text);
// The wide text of UTF-16LE bytes (an odd last byte dropped).
std::wstring fromUtf16le(const std::string& bytes);

// Lines of a wide text split at "\r\n" (the last, unterminated piece dropped if empty).
std::vector<std::wstring> splitLines(const std::wstring& text);

// The line format of a record, computed independently of
// LogRecord::formatLine (swprintf-free: by hand).
std::wstring expectedLine(const LogRecord& record);

