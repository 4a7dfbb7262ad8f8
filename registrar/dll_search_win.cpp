#include "registrar/dll_search_win.h"

namespace {

template <typename Function>
Function KernelEntry(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

constexpr DWORD kSystemFolderOnly = LOAD_LIBRARY_SEARCH_SYSTEM32;

// Empty when the system cannot report it (the empty text then asks the same).
std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  return length == 0 || length > MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

}  // namespace

DllSearchEntries ResolveDllSearchEntries() {
  DllSearchEntries entries;
  entries.setDefaultDllDirectories = KernelEntry<decltype(entries.setDefaultDllDirectories)>("SetDefaultDllDirectories");
  entries.addDllDirectory = KernelEntry<decltype(entries.addDllDirectory)>("AddDllDirectory");
  entries.removeDllDirectory = KernelEntry<decltype(entries.removeDllDirectory)>("RemoveDllDirectory");
  return entries;
}

bool RestrictDllSearch(const DllSearchEntries& entries) {
  if (entries.Available()) return entries.setDefaultDllDirectories(kSystemFolderOnly) != FALSE;
  // Both calls arrived before the loader update, but not on every system the
  // program could meet: resolved here too, and each applied when present.
  using SetDllDirectoryFn = BOOL(WINAPI*)(const wchar_t*);
  using SetSearchPathModeFn = BOOL(WINAPI*)(DWORD);
  const auto setDllDirectory = KernelEntry<SetDllDirectoryFn>("SetDllDirectoryW");
  const auto setSearchPathMode = KernelEntry<SetSearchPathModeFn>("SetSearchPathMode");
  // A folder given here takes the current directory's place in the search.
  // The system folder adds nothing new to trust; an empty text would say the
  // same on Windows, but some loaders (Wine's) read it as "reset" and keep
  // the current directory.
  const bool noCurrentDirectory = setDllDirectory && setDllDirectory(SystemFolder().c_str());
  const bool safeMode = setSearchPathMode &&
                        setSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);
  return noCurrentDirectory && safeMode;
}

LibraryFolderSearch::LibraryFolderSearch(const DllSearchEntries& entries, const std::wstring& libraryPath)
    : entries_(entries) {
  if (!entries_.Available()) return;
  const std::wstring folder = FolderOfLibrary(libraryPath);
  if (folder.empty()) return;
  cookie_ = entries_.addDllDirectory(folder.c_str());
  // Folders added with AddDllDirectory count only where the defaults name them.
  if (cookie_) entries_.setDefaultDllDirectories(kSystemFolderOnly | LOAD_LIBRARY_SEARCH_USER_DIRS);
}

LibraryFolderSearch::~LibraryFolderSearch() {
  if (!cookie_) return;
  const DWORD error = GetLastError();
  entries_.setDefaultDllDirectories(kSystemFolderOnly);
  entries_.removeDllDirectory(cookie_);
  SetLastError(error);
}

std::wstring FolderOfLibrary(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  // A drive's root keeps its backslash: "C:" alone names a current directory.
  const bool root = slash > 0 && path[slash - 1] == L':';
  return path.substr(0, root ? slash + 1 : slash);
}
