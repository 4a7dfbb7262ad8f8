// What a crash leaves in a folder, read back for the crash-guard tests.
#pragma once

#include "tests/support/test_paths_win.h"

#include <windows.h>

#include <string>
#include <vector>

// The whole file as bytes; empty when it cannot be read.
std::string ReadBytes(const std::wstring& path);


// True when name is "unp<high><low>.mdmp" for a system time between before
// and after (both read by the test around the crash).
bool IsDumpNameBetween(const std::wstring& name, FILETIME before, FILETIME after);

// The crash log of one crash at address 0x10 (code c0000005) whose dump
// ended with the given report text, as text mode writes it.
std::string CrashLogOf(const std::string& code, const std::string& dumpStatus);
