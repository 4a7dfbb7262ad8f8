/*
 * Opens the path with _wfopen, widening the mode char by char.
 */
#include "tools/signing/open_file.h"

std::FILE* OpenFile(const std::wstring& path, const char* mode) {
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}
