#include "cmnos/files/final_path_win.h"

#include <cwctype>
#include <vector>

namespace {

const wchar_t kPrefix[] = L"\\\\?\\";
const wchar_t kUncPrefix[] = L"\\\\?\\UNC\\";

bool StartsWith(const std::wstring& text, const wchar_t* head) { return text.compare(0, wcslen(head), head) == 0; }

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Win32 path parsing turns these names (with any extension) into devices.
bool IsReservedDeviceName(const std::wstring& component) {
  std::wstring base = Upper(component.substr(0, component.find(L'.')));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
      base == L"CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
         base[3] >= L'1' && base[3] <= L'9';
}

// A component that the ordinary form would parse differently from the
// prefixed one: Win32 drops trailing dots and spaces, resolves "." and "..".
bool SurvivesOrdinaryParsing(const std::wstring& component) {
  if (component.empty() || component == L"." || component == L"..") return false;
  if (component.back() == L'.' || component.back() == L' ') return false;
  if (component.find(L'/') != std::wstring::npos) return false;
  return !IsReservedDeviceName(component);
}

// Every component behind the first `rootLength` characters survives.
bool ComponentsSurvive(const std::wstring& path, size_t rootLength) {
  size_t start = rootLength;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    if (!SurvivesOrdinaryParsing(path.substr(start, end - start))) return false;
    start = end + 1;
  }
  return true;
}

bool IsDriveRoot(const std::wstring& path) {
  return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

std::wstring OrdinaryPathForm(const std::wstring& finalPath) {
  std::wstring ordinary;
  size_t rootLength = 0;
  if (StartsWith(finalPath, kUncPrefix)) {
    ordinary = L"\\\\" + finalPath.substr(wcslen(kUncPrefix));
    // "\\server\share\" is the root; a share needs both names.
    const size_t server = ordinary.find(L'\\', 2);
    const size_t share = server == std::wstring::npos ? server : ordinary.find(L'\\', server + 1);
    if (server == 2 || share == std::wstring::npos || share == server + 1) return finalPath;
    rootLength = share + 1;
  } else if (StartsWith(finalPath, kPrefix) && IsDriveRoot(finalPath.substr(wcslen(kPrefix)))) {
    ordinary = finalPath.substr(wcslen(kPrefix));
    rootLength = 3;
  } else {
    return finalPath;
  }
  if (ordinary.size() >= MAX_PATH || ordinary.size() <= rootLength) return finalPath;
  if (!ComponentsSurvive(ordinary, rootLength)) return finalPath;
  return ordinary;
}

std::wstring QueryPrefixedFinalPath(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE || !file) return std::wstring();
  const DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()), kFlags);
    if (length == 0) return std::wstring();
    // A buffer too small is answered with the size needed, terminator included.
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (length > 0x8000) return std::wstring();
    buffer.resize(length + 1);
  }
}

std::wstring QueryFinalPath(HANDLE file) {
  const std::wstring prefixed = QueryPrefixedFinalPath(file);
  return prefixed.empty() ? prefixed : OrdinaryPathForm(prefixed);
}
