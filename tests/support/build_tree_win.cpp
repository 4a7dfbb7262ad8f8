#include "tests/support/build_tree_win.h"

#include <windows.h>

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

}  // namespace

std::wstring BuildTreePath(const std::wstring& relative) {
  std::wstring root = FolderFromEnvironment(L"ENLIST32_BIN_DIR");
  if (root.empty()) {
    const std::wstring folder = TestProgramFolder();
    root = folder.substr(0, folder.find_last_of(L"\\/"));
  }
  return Join(root, relative);
}

std::wstring SourceTreePath(const std::wstring& relative) {
  return Join(FolderFromEnvironment(L"ENLIST32_SOURCE_DIR"), relative);
}
