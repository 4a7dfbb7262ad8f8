// Loading a DLL that must not bring in code from anywhere a standard user can
// write: the process runs elevated, often from a folder anybody may write to.
#pragma once

#include <windows.h>

// Loads the DLL at `path` (a full path) with its imports taken from its own
// folder and the system folder only: never the current directory, the PATH or
// the program's own folder. A system without the loader's search flags
// (Windows 7 before its loader update) refuses them with
// ERROR_INVALID_PARAMETER, and then nothing is loaded: there is no search
// there that keeps planted DLLs out.
inline HMODULE LoadLibraryFromItsFolder(const wchar_t* path) {
  return LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}
