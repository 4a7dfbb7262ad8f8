// Opens a file named by the wide path the tools carry, as each platform
// spells it; the callers read and write through stdio from there on.
#pragma once

#include <cstdio>
#include <string>

// fopen's modes ("rb", "wb"); null when the file cannot be opened.
std::FILE* OpenFile(const std::wstring& path, const char* mode);

// POSIX builds only: the byte name of such a path: every unit below 0x100 is
// one byte (the native tools widen their arguments byte by byte, so any name
// comes back unchanged), anything above is written as UTF-8.
std::string PosixPathBytes(const std::wstring& path);
