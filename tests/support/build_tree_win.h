// Paths of the build tree's programs and libraries, as Windows paths.
#pragma once

#include <string>

// relative: a path below the build root with forward slashes, e.g.
// "registrar/Enlist32.exe". The root comes from ENLIST32_BIN_DIR (a Unix path,
// reached through Wine's Z: drive); without it, the nearest folder above the
// test program that holds CMakeCache.txt.
std::wstring BuildTreePath(const std::wstring& relative);

// The same for the source tree, from ENLIST32_SOURCE_DIR (set by CTest); without
// it, the source folder the build tree's CMakeCache.txt names. A test fails
// with a message naming the variable when neither is there.
std::wstring SourceTreePath(const std::wstring& relative);
