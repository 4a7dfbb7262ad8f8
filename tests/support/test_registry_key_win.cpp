#include "tests/support/test_registry_key_win.h"

TestRegistryKey::TestRegistryKey(const std::wstring& subKey, HKEY root) : subKey_(subKey), root_(root) {
  size_t position = 0;
  for (;;) {
    position = subKey.find(L'\\', position + 1);
    const std::wstring prefix = subKey.substr(0, position);
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(root_, prefix.c_str(), 0, nullptr, 0,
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
    RegDeleteKeyExW(root_, it->c_str(), KEY_WOW64_32KEY, 0);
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
