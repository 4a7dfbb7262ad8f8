// Registry values set for a test and taken back when it ends.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// A registry key (HKLM by default, the 32-bit view), created if missing: the
// values a test sets or deletes get their old contents back, and the keys the
// helper created are removed again.
class TestRegistryKey {
 public:
  explicit TestRegistryKey(const std::wstring& subKey, HKEY root = HKEY_LOCAL_MACHINE);
  ~TestRegistryKey();
  bool ok() const { return key_ != nullptr; }
  const std::wstring& subKey() const { return subKey_; }
  // Stores `bytes` as the value's data with the given type.
  bool setValue(const wchar_t* name, DWORD type, const void* data, DWORD bytes);
  bool setString(const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ);
  void deleteValue(const wchar_t* name);

 private:
  std::wstring subKey_;
  HKEY root_;
  HKEY key_ = nullptr;
  std::vector<std::wstring> created_;
  std::vector<std::wstring> values_;
  std::vector<std::pair<std::wstring, std::pair<DWORD, std::string>>> saved_;
};
