// Long-path names: pure string code, nothing touches the file system.
#pragma once

#include <cstdlib>
#include <memory>

enum class PathClass { kDrive, kNetwork, kPrefixed, kOther };

// Drive: letter, colon, slash. Network: two slashes not followed by '?' or
// '.'. Prefixed: "\\?" or "\\.". A slash is '/' or '\'.
PathClass ClassifyPath(const wchar_t* path);

// Drive and network paths are the absolute names that get the long form.
inline bool IsAbsolutePath(const wchar_t* path) {
  const PathClass kind = ClassifyPath(path);
  return kind == PathClass::kDrive || kind == PathClass::kNetwork;
}

struct FreeWideString {
  void operator()(wchar_t* text) const { free(text); }
};
using WideStringBuffer = std::unique_ptr<wchar_t[], FreeWideString>;

// "\\?\" + path (network paths: "\\?\UNC" + the path without its first
// slash), the part behind the prefix normalised; prefixed paths are copied
// unchanged. Null when memory runs out.
WideStringBuffer MakeLongPath(const wchar_t* path);

// Slashes become backslashes, separator runs collapse, "." and ".."
// components are resolved textually; only ever shortens. False only when a
// trailing ".." has no component before it to remove.
bool NormalisePathInPlace(wchar_t* path);
