#include "tests/support/build_tree_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/test_paths_win.h"

namespace {

// A Unix folder named by an environment variable, as a path on Wine's Z: drive;
// empty when the variable is not set.
std::wstring FolderFromEnvironment(const wchar_t* name) {
  wchar_t unixRoot[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, unixRoot, 1024);
  if (length == 0 || length >= 1024) return std::wstring();
  return std::wstring(L"Z:") + unixRoot;
}

std::wstring Join(const std::wstring& root, const std::wstring& relative) {
  std::wstring path = root + L"\\" + relative;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// The nearest folder at or above the test program's that holds the build
// tree's CMakeCache.txt; empty when there is none.
std::wstring BuildRootAboveTestProgram() {
  std::wstring folder = TestProgramFolder();
  while (!folder.empty()) {
    if (GetFileAttributesW((folder + L"\\CMakeCache.txt").c_str()) != INVALID_FILE_ATTRIBUTES) return folder;
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos) break;
    folder.resize(slash);
  }
  return std::wstring();
}

// The source folder the build tree was configured from, as its CMakeCache.txt
// records it; empty when it cannot be read.
std::wstring SourceRootFromCache() {
  const std::vector<uint8_t> cache = ReadWholeFileBytes(BuildTreePath(L"CMakeCache.txt"));
  const std::string text(cache.begin(), cache.end());
  const std::string key = "\nCMAKE_HOME_DIRECTORY:INTERNAL=";
  const size_t start = text.find(key);
  if (start == std::string::npos) return std::wstring();
  const size_t value = start + key.size();
  const size_t end = text.find_first_of("\r\n", value);
  const std::string unixPath = text.substr(value, end == std::string::npos ? std::string::npos : end - value);
  if (unixPath.empty() || unixPath[0] != '/') return std::wstring();
  return L"Z:" + std::wstring(unixPath.begin(), unixPath.end());
}

}  // namespace

std::wstring BuildTreePath(const std::wstring& relative) {
  std::wstring root = FolderFromEnvironment(L"ENLIST32_BIN_DIR");
  if (root.empty()) root = BuildRootAboveTestProgram();
  if (root.empty()) {
    const std::wstring folder = TestProgramFolder();
    root = folder.substr(0, folder.find_last_of(L"\\/"));
  }
  return Join(root, relative);
}

std::wstring SourceTreePath(const std::wstring& relative) {
  std::wstring root = FolderFromEnvironment(L"ENLIST32_SOURCE_DIR");
  if (root.empty()) root = SourceRootFromCache();
  if (root.empty())
    ADD_FAILURE() << "cannot find the source folder: set ENLIST32_SOURCE_DIR to it (a Unix path), as CTest does";
  return Join(root, relative);
}
