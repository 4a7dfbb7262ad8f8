#include "tests/support/unix_link_win.h"

#include <windows.h>

#include <vector>

namespace {

using UnixNameFunction = char*(CDECL*)(const wchar_t* dosName);

// The Unix name of a Windows path; its last component need not exist.
std::string UnixName(const std::wstring& path) {
  static const auto toUnix = reinterpret_cast<UnixNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return std::string();
  char* name = toUnix(path.c_str());
  if (!name) return std::string();
  std::string result(name);
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// The parent folder's Unix name plus the leaf: a link is never followed.
std::string UnixNameOfEntry(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::string();
  const std::string folder = UnixName(path.substr(0, slash));
  if (folder.empty()) return folder;
  const std::wstring leaf = path.substr(slash + 1);
  return folder + "/" + std::string(leaf.begin(), leaf.end());
}

std::wstring ShellQuoted(const std::string& text) {
  std::wstring quoted = L"'";
  for (char c : text) quoted += c == '\'' ? std::wstring(L"'\\''") : std::wstring(1, static_cast<wchar_t>(c));
  return quoted + L"'";
}

// Wine starts a Unix program without a process handle to wait on, so the
// script touches `doneMarker` (a Windows path) last and this waits for it.
bool RunUnixScript(const std::wstring& script, const std::wstring& doneMarker) {
  DeleteFileW(doneMarker.c_str());
  const std::string marker = UnixNameOfEntry(doneMarker);
  if (marker.empty()) return false;
  std::wstring commandLine = L"/bin/sh -c \"" + script + L" && touch " + ShellQuoted(marker) + L"\"";
  std::vector<wchar_t> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\bin\\sh", mutableLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return false;
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  for (int waited = 0; waited < 20000; waited += 10) {
    if (GetFileAttributesW(doneMarker.c_str()) != INVALID_FILE_ATTRIBUTES) return DeleteFileW(doneMarker.c_str());
    Sleep(10);
  }
  return false;
}

}  // namespace

bool PointUnixLink(const std::wstring& link, const std::wstring& target) {
  const std::string unixLink = UnixNameOfEntry(link);
  const std::string unixTarget = UnixName(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  const std::wstring fresh = ShellQuoted(unixLink + ".new");
  return RunUnixScript(L"ln -sfn " + ShellQuoted(unixTarget) + L" " + fresh + L" && mv -Tf " + fresh + L" " +
                           ShellQuoted(unixLink),
                       link + L".moved");
}

bool RemoveUnixLink(const std::wstring& link) {
  const std::string unixLink = UnixNameOfEntry(link);
  if (unixLink.empty()) return false;
  return RunUnixScript(L"rm -f " + ShellQuoted(unixLink), link + L".removed");
}

bool ChangeUnixMode(const std::wstring& path, const wchar_t* mode) {
  const std::string unixPath = UnixName(path);
  if (unixPath.empty()) return false;
  const size_t slash = path.find_last_of(L'\\');
  const std::wstring marker = (slash == std::wstring::npos ? path : path.substr(0, slash)) + L"\\.chmod-done";
  return RunUnixScript(std::wstring(L"chmod ") + mode + L" " + ShellQuoted(unixPath), marker);
}
