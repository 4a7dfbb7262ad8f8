// Narrows its DLL search as Enlist32.exe does, with the loader entries this
// system offers ("restricted") or as on a system without them ("missing",
// which must refuse: 0x100), then tries what a planted DLL would need: a bare-name load, and the load of
// a library whose import may be planted, made as Enlist32.exe makes it. The exit status's bits say what
// loaded: 1 the bare name "enlist32_probe.dll", 2 the library.
//   dll_search_child.exe restricted|missing LIBRARY
#include <windows.h>

#include <string>

#include "cmnos/library_load_win.h"
#include "registrar/dll_search_win.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 0x200;
  const std::wstring mode = argv[1];
  const DllSearchEntries entries = mode == L"restricted" ? ResolveDllSearchEntries() : DllSearchEntries{};
  if (!RestrictDllSearch(entries)) return 0x100;
  int loaded = 0;
  if (HMODULE probe = LoadLibraryW(L"enlist32_probe.dll")) {
    loaded |= 1;
    FreeLibrary(probe);
  }
  const LibraryFolderSearch folderSearch(entries, argv[2]);
  if (HMODULE library = LoadLibraryFromItsFolder(argv[2])) {
    loaded |= 2;
    FreeLibrary(library);
  }
  return loaded;
}
