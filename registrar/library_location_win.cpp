#include "registrar/library_location_win.h"

#include <cwctype>

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// "\\?\" and "\\.\" (either slash) put the rest of the text past Win32's
// path parsing; the rest is what names the volume.
size_t PrefixLength(const std::wstring& path) {
  if (path.size() >= 4 && IsSlash(path[0]) && IsSlash(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
      IsSlash(path[3]))
    return 4;
  return 0;
}

bool HasDriveLetterAt(const std::wstring& path, size_t at) {
  return path.size() >= at + 3 && std::iswalpha(path[at]) && path[at] < 0x80 && path[at + 1] == L':' &&
         IsSlash(path[at + 2]);
}

}  // namespace

LibraryLocation ClassifyLibraryPath(const std::wstring& path) {
  const size_t root = PrefixLength(path);
  // UNC names, "\\?\UNC\...", "\\?\GLOBALROOT\Device\Mup\...", volume GUID
  // names and device paths: none is a drive letter this process can ask
  // about, and the redirector's devices are reached through all of them.
  if (!HasDriveLetterAt(path, root)) return LibraryLocation::kNetwork;
  if (path.find(L':', root + 2) != std::wstring::npos) return LibraryLocation::kStream;
  return LibraryLocation::kLocalDrive;
}

std::wstring DriveRootOf(const std::wstring& path) {
  const size_t root = PrefixLength(path);
  if (!HasDriveLetterAt(path, root)) return std::wstring();
  return std::wstring(1, path[root]) + L":\\";
}
