// Texts, names and numbers of the crash report, apart from the system calls.
// The crash-time functions write into caller buffers: a crashing process may
// have a broken heap.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kReportBufferChars = 512;
constexpr size_t kDumpPathChars = 260;

constexpr wchar_t kCrashLogName[] = L"crash.log";
constexpr wchar_t kDbgHelpName[] = L"dbghelp.dll";

// The first dump type asked for: handle data, unloaded modules, indirectly
// referenced memory, process thread data, thread info, token information.
constexpr uint32_t kFullDumpType = 0x41164;
constexpr int kDumpAttempts = 3;

// folder + a backslash unless the folder is empty or ends in one + "crash.log".
std::wstring crashLogPathFor(const std::wstring& folder);

// folder + a backslash unless the folder is empty or ends in one + "dbghelp.dll".
std::wstring dbgHelpPathIn(const std::wstring& folder);

// Lengths of the prefixes of folder that name its folders from the outermost
// in: one before each backslash that follows a name, and the whole folder.
std::vector<size_t> folderTreePrefixes(const std::wstring& folder);

// Appends as much of text as fits, always leaving out NUL-terminated.
void appendBounded(wchar_t* out, size_t capacity, const wchar_t* text);

// A number as the report shows it: radix 16, lower case, no prefix, no
// leading zeros (what _itow writes for radix 16).
void formatHex(uint32_t value, wchar_t (&out)[12]);

// "Unhandled exception: Address=<hex> Code=<hex>\r\n".
void formatExceptionLine(uint32_t address, uint32_t code, wchar_t* out, size_t capacity);

// The separator line followed by "Minidump saved successfully." for status 0,
// else by "Minidump generation failed with error: <hex>"; no line end.
void formatDumpReport(uint32_t status, wchar_t* out, size_t capacity);

// "unp<high><low>.mdmp" in plain decimal.
void formatDumpFileName(uint32_t timeHigh, uint32_t timeLow, wchar_t* out, size_t capacity);

// The dump type after failedAttempts failed attempts (0, 1 or 2).
uint32_t dumpTypeForAttempt(int failedAttempts);

// The filter is installed only on NT above version 5.0.
bool isSupportedWindows(DWORD platformId, DWORD major, DWORD minor);

// Turns the outcome of a registry query of a 520-byte, zero-filled buffer
// into the text and status readProductString reports.
uint32_t productStringFromQuery(LONG status, DWORD type, const wchar_t* buffer, DWORD bytesReturned,
                                DWORD bufferBytes, std::wstring& text);
