// Where the minidump goes.
#pragma once

#include <cstdint>
#include <string>

// Joins the dump folder and the file name into out (kDumpPathChars wide
// characters). 0 on success; ERROR_FILENAME_EXCED_RANGE when the result does
// not fit and ERROR_BAD_PATHNAME for an empty folder (the name alone would
// land in the root of the current drive). out is empty on failure.
uint32_t buildDumpPath(const std::wstring& folder, const wchar_t* fileName, wchar_t* out);
