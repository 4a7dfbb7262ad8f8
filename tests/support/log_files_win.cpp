#include "tests/support/log_files_win.h"

#include "tests/support/test_paths_win.h"

namespace {

std::wstring twoDigits(unsigned value) {
  std::wstring text = std::to_wstring(value);
  return text.size() < 2 ? L"0" + text : text;
}

std::wstring padRight(std::wstring text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), L' ');
  return text;
}

std::wstring padLeft(std::wstring text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), L' ');
  return text;
}

}  // namespace

std::string readFileBytes(const std::wstring& path) {
  const std::vector<uint8_t> bytes = ReadWholeFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool writeFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(file);
  return ok;
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string utf16leBytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  return bytes;
}

std::wstring fromUtf16le(const std::string& bytes) {
  std::wstring text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return text;
}

std::vector<std::wstring> splitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", begin);
    if (end == std::wstring::npos) {
      if (begin < text.size()) lines.push_back(text.substr(begin));
      return lines;
    }
    lines.push_back(text.substr(begin, end - begin));
    begin = end + 2;
  }
}

std::wstring expectedLine(const LogRecord& record) {
  SYSTEMTIME fields = {};
  FileTimeToSystemTime(&record.time, &fields);
  static const wchar_t* const names[] = {L"trace", L"debug", L"info", L"notice", L"warning", L"error", L"fatal"};
  const wchar_t* name = (record.level >= 0 && record.level <= 6) ? names[record.level] : L"none";
  return L"[" + twoDigits(fields.wHour) + L":" + twoDigits(fields.wMinute) + L":" + twoDigits(fields.wSecond) +
         L"] [" + padRight(name, 7) + L"] [" + padRight(record.source, 15) + L"] [" +
         padLeft(std::to_wstring(record.processId), 5) + L":" + padLeft(std::to_wstring(record.threadId), 5) +
         L"] " + record.message;
}

TestRegistryKey::TestRegistryKey(const std::wstring& subKey) : subKey_(subKey) {
  size_t position = 0;
  for (;;) {
    position = subKey.find(L'\\', position + 1);
    const std::wstring prefix = subKey.substr(0, position);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, prefix.c_str(), 0, nullptr, 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key,
                        &disposition) != ERROR_SUCCESS)
      return;
    if (disposition == REG_CREATED_NEW_KEY) created_.push_back(prefix);
    if (position == std::wstring::npos) {
      key_ = key;
      return;
    }
    RegCloseKey(key);
  }
}

TestRegistryKey::~TestRegistryKey() {
  if (key_) {
    for (const std::wstring& name : values_) RegDeleteValueW(key_, name.c_str());
    for (const auto& saved : saved_)
      RegSetValueExW(key_, saved.first.c_str(), 0, saved.second.first,
                     reinterpret_cast<const BYTE*>(saved.second.second.data()),
                     static_cast<DWORD>(saved.second.second.size()));
    RegCloseKey(key_);
  }
  for (auto it = created_.rbegin(); it != created_.rend(); ++it)
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, it->c_str(), KEY_WOW64_32KEY, 0);
}

bool TestRegistryKey::setValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  if (!key_) return false;
  bool known = false;
  for (const std::wstring& value : values_) known = known || value == name;
  if (!known) {
    values_.push_back(name);
    DWORD oldType = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &oldType, nullptr, &size) == ERROR_SUCCESS) {
      std::string old(size, '\0');
      if (RegQueryValueExW(key_, name, nullptr, &oldType, reinterpret_cast<BYTE*>(&old[0]), &size) == ERROR_SUCCESS)
        saved_.push_back({name, {oldType, old.substr(0, size)}});
    }
  }
  return RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes) == ERROR_SUCCESS;
}

bool TestRegistryKey::setString(const wchar_t* name, const std::wstring& text, DWORD type) {
  return setValue(name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void TestRegistryKey::deleteValue(const wchar_t* name) {
  if (!key_) return;
  bool known = false;
  for (const std::wstring& value : values_) known = known || value == name;
  if (!known) {
    // Remember and restore an existing value, as setValue does.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      std::string old(size, '\0');
      if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&old[0]), &size) == ERROR_SUCCESS)
        saved_.push_back({name, {type, old.substr(0, size)}});
    }
    values_.push_back(name);
  }
  RegDeleteValueW(key_, name);
}
