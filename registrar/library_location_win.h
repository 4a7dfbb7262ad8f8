// Where the library named on the command line lives, as far as its path text
// tells. The library is read twice, once by the check and once by the loader,
// and only a local file system binds both reads to the same bytes: on a
// network share the server answers each read as it likes, whatever sharing
// this process asked for. A stream is refused too: the check and the loader
// could reach different data through one name.
#pragma once

#include <string>

enum class LibraryLocation {
  kLocalDrive,  // "X:\..." or "\\?\X:\..." (also "\\.\X:\...")
  kNetwork,     // "\\server\share\...", "\\?\UNC\...", or any other root the text does not tie to a drive letter
  kStream,      // a drive path with a colon past its drive letter: "X:\lib.dll:stream"
};

// Pure: the location of a full path (the output of _wfullpath, or a path the
// system reports for an open file). Slashes count as backslashes.
LibraryLocation ClassifyLibraryPath(const std::wstring& path);

// Pure: "X:\" for a path on drive X (prefixed or not); empty when the text
// names no drive letter.
std::wstring DriveRootOf(const std::wstring& path);
