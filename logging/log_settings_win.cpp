/*
 * Reads an INI-style settings file into LogSettings, a map from section to key to value, and looks
 * up values with a fallback to the "default" section. readSettingsFileInto reads byte by byte,
 * splits on '\n', and hands each line to applySettingsLine, which carries the current section from
 * one call to the next. Section and key names are lower-cased; values are kept exactly as written.
 * Failures come back as Win32 error codes, never as exceptions.
 */
#include "logging/log_settings_win.h"

#include <windows.h>

#include <share.h>

#include <cstdio>
#include <new>

namespace {

// Closes the settings file however reading ends.
struct FileCloser {
  FILE* file;
  ~FileCloser() {
    if (file) fclose(file);
  }
};

std::wstring widenBytes(const std::string& bytes, size_t begin, size_t end) {
  std::wstring text;
  text.reserve(end - begin);
  // Each byte becomes the code unit of the same value, with no code-page conversion. The unsigned
  // char cast keeps bytes 0x80 and above from turning negative.
  for (size_t i = begin; i < end; ++i) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i])));
  return text;
}

}  // namespace

// The source's own section is searched first, then "default". The result is empty when neither has
// the key, so an absent key cannot be told apart from an empty value.
std::wstring lookupSetting(const LogSettings& settings, const wchar_t* sourceText, const std::wstring& key) {
  if (sourceText) {
    auto section = settings.find(sourceText);
    if (section != settings.end()) {
      auto value = section->second.find(key);
      if (value != section->second.end()) return value->second;
    }
  }
  auto section = settings.find(L"default");
  if (section != settings.end()) {
    auto value = section->second.find(key);
    if (value != section->second.end()) return value->second;
  }
  return std::wstring();
}

std::wstring lowerCaseAscii(std::wstring text) {
  for (wchar_t& c : text)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return text;
}

void applySettingsLine(LogSettings& settings, std::wstring& section, const std::string& line) {
  if (line.empty()) return;
  if (line[0] == ';' || line[0] == '#') return;
  // "[]" (size 2) selects the section "". Keys that appear before any header also land in "",
  // because section starts empty.
  if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
    section = lowerCaseAscii(widenBytes(line, 1, line.size() - 1));
    return;
  }
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  // The split is at the first '=', so the value may contain more '='. Nothing is trimmed, so "
  // level" is a different key, and a repeated key overwrites the earlier value.
  settings[section][lowerCaseAscii(widenBytes(line, 0, equals))] = widenBytes(line, equals + 1, line.size());
}

uint32_t readSettingsFileInto(LogSettings& settings, const wchar_t* path) noexcept {
  if (!path) return ERROR_BAD_ARGUMENTS;
  try {
    // Text mode turns CRLF into '\n', so lines do not end in '\r'. _SH_DENYWR lets others read the
    // file while it is open but not write to it.
    FileCloser closer{_wfsopen(path, L"rt", _SH_DENYWR)};
    if (!closer.file) return ERROR_OPEN_FAILED;
    std::wstring section;
    std::string line;
    for (;;) {
      const int c = getc(closer.file);
      if (c == EOF || c == '\n') {
        // A last line without '\n' is still applied, but nothing is applied at end of file when no
        // bytes are pending.
        if (c == '\n' || !line.empty()) applySettingsLine(settings, section, line);
        line.clear();
        if (c == EOF) break;
      } else {
        line.push_back(static_cast<char>(c));
      }
    }
    // getc returns EOF both at end of file and on a read error; ferror tells the two apart.
    if (ferror(closer.file)) return ERROR_INTERNAL_ERROR;
    return ERROR_SUCCESS;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}
