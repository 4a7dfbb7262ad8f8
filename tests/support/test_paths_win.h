// Locations the tests share: the build tree's binaries and a scratch folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folder of the running test program (the build tree's binaries live beside it
// or below the build root named by ENLIST32_BIN_DIR).
std::wstring TestProgramFolder();

// A new, empty folder under the system temp folder, removed by the caller.
std::wstring MakeScratchFolder(const wchar_t* prefix);

// Removes a folder and everything below it.
void RemoveTree(const std::wstring& folder);

// Writes the bytes as the whole file (a failed test when it cannot).
void WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes);
// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> ReadWholeFileBytes(const std::wstring& path);

// Names of the files (not folders) in a folder that match a pattern such as "*.mdmp".
std::vector<std::wstring> FilesMatching(const std::wstring& folder, const wchar_t* pattern = L"*");

// A new scratch folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};
