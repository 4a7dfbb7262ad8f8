/*
 * Builds the "\\?\" long form of a Windows path as pure string work. ClassifyPath picks the
 * prefix, MakeLongPath joins prefix and path in one malloc'd buffer, and NormalisePathInPlace then
 * rewrites the part behind the prefix. That buffer only ever shrinks: slashes become backslashes,
 * backslash runs collapse, and a walk from backslash to backslash drops "." and folds ".." into
 * the component before it. A leading component is never resolved.
 */
#include "cmnos/files/long_path_win.h"

#include <cstdint>
#include <cwchar>

namespace {

bool IsSlash(wchar_t c) { return c == L'/' || c == L'\\'; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Removes count units at `at` from a terminated string of length `length`.
void Erase(wchar_t* s, size_t& length, size_t at, size_t count) {
  // The count includes the terminator, so the shortened string stays terminated.
  wmemmove(s + at, s + at + count, length - at - count + 1);
  length -= count;
}

// The component starting at `at` is exactly `dots` full stops, followed by
// a backslash or the end.
bool IsDots(const wchar_t* s, size_t at, size_t dots) {
  for (size_t i = 0; i < dots; ++i)
    if (s[at + i] != L'.') return false;
  return s[at + dots] == L'\\' || s[at + dots] == L'\0';
}

// A drive root's backslash (or a leading one) has no parent to go up to.
bool IsRoot(const wchar_t* s, size_t b) { return b == 0 || s[b - 1] == L':'; }

// Scans backwards from just before b; false when no earlier backslash exists.
bool FindPreviousBackslash(const wchar_t* s, size_t b, size_t* previous) {
  while (b > 0) {
    if (s[--b] == L'\\') {
      *previous = b;
      return true;
    }
  }
  return false;
}

size_t FindBackslash(const wchar_t* s, size_t from) {
  for (size_t i = from; s[i]; ++i)
    if (s[i] == L'\\') return i;
  // SIZE_MAX is the not-found mark that ends the walk in NormalisePathInPlace.
  return SIZE_MAX;
}

}  // namespace

PathClass ClassifyPath(const wchar_t* path) {
  if (!path || !path[0]) return PathClass::kOther;
  // Only backslashes count here, so "//?/x" is not prefixed and, failing the network test too,
  // ends as kOther.
  if (path[0] == L'\\' && path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.')) return PathClass::kPrefixed;
  if (IsLetter(path[0]) && path[1] == L':' && IsSlash(path[2])) return PathClass::kDrive;
  if (IsSlash(path[0]) && IsSlash(path[1]) && path[2] != L'?' && path[2] != L'.') return PathClass::kNetwork;
  return PathClass::kOther;
}

bool NormalisePathInPlace(wchar_t* s) {
  if (!s) return true;
  size_t length = 0;
  for (; s[length]; ++length)
    if (s[length] == L'/') s[length] = L'\\';
  // Starting at 1 also collapses a leading pair, so "\\server" becomes "\server".
  for (size_t i = 1; i < length;) {
    if (s[i] == L'\\' && s[i - 1] == L'\\')
      Erase(s, length, i, 1);
    else
      ++i;
  }

  size_t b = FindBackslash(s, 0);
  while (b != SIZE_MAX) {
    const size_t component = b + 1;
    if (IsDots(s, component, 1)) {
      if (s[component + 1] == L'\\') {  // "\.\": drop it, look at b again
        Erase(s, length, component, 2);
        continue;
      }
      // Trailing "\.": a drive root keeps its backslash.
      if (IsRoot(s, b))
        Erase(s, length, component, 1);
      else
        Erase(s, length, b, 2);
      return true;
    }
    if (IsDots(s, component, 2)) {
      const bool trailing = s[component + 2] == L'\0';
      if (IsRoot(s, b)) {  // the parent of a root is the root
        Erase(s, length, component, trailing ? 2 : 3);
        if (trailing) return true;
        continue;
      }
      size_t previous;
      const bool hasPrevious = FindPreviousBackslash(s, b, &previous);
      // A trailing ".." cuts the string after the previous backslash, keeping that backslash only
      // for a root: "C:\a\b\.." becomes "C:\a", "C:\a\.." becomes "C:\". Length is left stale
      // because the function returns at once.
      if (trailing) {
        if (!hasPrevious) {
          // With no earlier backslash, "a\.." is cut to "a" and false is reported.
          s[b] = L'\0';
          return false;
        }
        s[previous + 1] = L'\0';
        if (!IsRoot(s, previous)) s[previous] = L'\0';
        return true;
      }
      if (hasPrevious) {
        // Example "C:\a\..\b": b is 4 and previous is 2, so the erase at 3 of 5 units removes
        // "a\..\", leaving "C:\b" with b back at 2.
        Erase(s, length, previous + 1, component + 3 - (previous + 1));
        b = previous;
      } else {
        // Everything through "..\" goes, so "a\..\..\b" becomes "..\b", whose leading ".." is then
        // left alone.
        Erase(s, length, 0, component + 3);
        b = FindBackslash(s, 0);
      }
      continue;
    }
    b = FindBackslash(s, component);
  }
  return true;
}

WideStringBuffer MakeLongPath(const wchar_t* path) {
  if (!path) return nullptr;
  const wchar_t* prefix = L"\\\\?\\";
  const wchar_t* rest = path;
  switch (ClassifyPath(path)) {
    case PathClass::kPrefixed:
      prefix = L"";
      break;
    case PathClass::kNetwork:
      prefix = L"\\\\?\\UNC";
      // Dropping one of the two leading slashes yields "\\?\UNC\server..." once the prefix is
      // joined.
      rest = path + 1;
      break;
    default:
      break;
  }
  const size_t prefixLength = wcslen(prefix);
  const size_t restLength = wcslen(rest);
  const uint64_t units = uint64_t{prefixLength} + restLength + 1;
  // The buffer's byte size is kept within 32 bits; the sum is done in 64 bits so it cannot wrap
  // first.
  if (units * sizeof(wchar_t) > 0xFFFFFFFFu) return nullptr;
  WideStringBuffer result(static_cast<wchar_t*>(malloc(static_cast<size_t>(units * sizeof(wchar_t)))));
  if (!result) return nullptr;
  wmemcpy(result.get(), prefix, prefixLength);
  wmemcpy(result.get() + prefixLength, rest, restLength + 1);
  // Prefixed names are taken as they are: "\\?\" turns normalisation off.
  if (prefixLength != 0 && restLength != 0) NormalisePathInPlace(result.get() + prefixLength);
  return result;
}
