#include "registrar/dll_search_win.h"

#include "cmnos/trust/written_place_win.h"

namespace {

template <typename Function>
Function KernelEntry(const char* name) {
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return kernel32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel32, name))) : nullptr;
}

constexpr DWORD kSystemFolderOnly = LOAD_LIBRARY_SEARCH_SYSTEM32;

}  // namespace

DllSearchEntries ResolveDllSearchEntries() {
  DllSearchEntries entries;
  entries.setDefaultDllDirectories = KernelEntry<decltype(entries.setDefaultDllDirectories)>("SetDefaultDllDirectories");
  entries.addDllDirectory = KernelEntry<decltype(entries.addDllDirectory)>("AddDllDirectory");
  entries.removeDllDirectory = KernelEntry<decltype(entries.removeDllDirectory)>("RemoveDllDirectory");
  return entries;
}

bool RestrictDllSearch(const DllSearchEntries& entries) {
  return entries.Available() && entries.setDefaultDllDirectories(kSystemFolderOnly) != FALSE;
}

LibraryFolderSearch::LibraryFolderSearch(const DllSearchEntries& entries, const std::wstring& libraryPath)
    : entries_(entries) {
  if (!entries_.Available()) return;
  const std::wstring folder = FolderHolding(libraryPath);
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
