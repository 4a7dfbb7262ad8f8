// Whole-file reads and all-or-nothing writes for the signing tool, one
// implementation per platform (file_bytes_win.cpp, file_bytes_posix.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The most bytes a file may hold for the tools to take it: the program
// verifies at most 4 GiB - 1 signed bytes.
constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFull;

enum class ReadResult { kRead, kCannotRead, kTooLarge };

// Reads the whole file. kTooLarge (with the size in *size) for a file of more
// than kMaxFileBytes bytes.
ReadResult ReadFileBytes(const std::wstring& path, std::vector<uint8_t>* bytes, uint64_t* size = nullptr);

inline bool ReadWholeFile(const std::wstring& path, std::vector<uint8_t>* bytes) {
  return ReadFileBytes(path, bytes) == ReadResult::kRead;
}

bool FileExists(const std::wstring& path);

// Writes the bytes to a temporary file in the folder of `path`, flushes it to
// the disk and then moves it over `path`, so a failure never leaves a
// half-written file. With mustBeNew, an existing file is left alone and the
// call fails; a read-only file is never replaced.
bool WriteFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, bool mustBeNew,
                         std::string* error);
