// The places this process loads DLLs from. The program runs elevated, often
// from a folder that anybody may write to (an installer unpacked under the
// temp folder), with a current directory and a PATH it does not choose: none
// of these may supply code. Only the system folder does, and, for the
// verified library's own imports and loads, that library's folder.
#pragma once

#include <windows.h>

#include <string>

// kernel32 entries of Windows 8, and of Windows 7 with its loader update;
// resolved at run time. Without them no search keeps planted DLLs out: the
// program does not run there.
struct DllSearchEntries {
  BOOL(WINAPI* setDefaultDllDirectories)(DWORD flags) = nullptr;
  void*(WINAPI* addDllDirectory)(const wchar_t* folder) = nullptr;
  BOOL(WINAPI* removeDllDirectory)(void* cookie) = nullptr;

  bool Available() const { return setDefaultDllDirectories && addDllDirectory && removeDllDirectory; }
};

// The entries as this system offers them (any of them may be null).
DllSearchEntries ResolveDllSearchEntries();

// The process's first act: a load by bare name searches the system folder and
// nothing else. False when the entries are missing or the system refused the
// change; the caller then stops before anything else can load a DLL.
bool RestrictDllSearch(const DllSearchEntries& entries);

// While it lives, a bare-name load made by the library (in DllMain or its
// exports) may also find the library's own folder; the process's search is
// put back when it ends. Create it before the load and end it after the unload.
class LibraryFolderSearch {
 public:
  LibraryFolderSearch(const DllSearchEntries& entries, const std::wstring& libraryPath);
  ~LibraryFolderSearch();
  LibraryFolderSearch(const LibraryFolderSearch&) = delete;
  LibraryFolderSearch& operator=(const LibraryFolderSearch&) = delete;

 private:
  const DllSearchEntries& entries_;
  void* cookie_ = nullptr;
};
