#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

constexpr wchar_t kProductKey[] = L"Software\\Tarvo Software\\Tarvo";

// Values of a name of this process's own, so that nothing else reading the
// product key sees them.
class ProductStringTest : public testing::Test {
 protected:
  void SetUp() override {
    name_ = L"CrashGuardTest" + std::to_wstring(GetCurrentProcessId());
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegDeleteValueW(key_, name_.c_str());
    RegCloseKey(key_);
  }
  void store(DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name_.c_str(), 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  }

  HKEY key_ = nullptr;
  std::wstring name_;
};

}  // namespace

TEST_F(ProductStringTest, ReadsStringsUpToTheBufferSize) {
  // 261 characters so that a 260-character value is followed by no NUL.
  const std::wstring longText(261, L'p');
  const DWORD number = 7;
  static const struct {
    const char* what;
    DWORD type;
    const void* data;
    DWORD bytes;
    uint32_t status;
    std::wstring text;
  } kCases[] = {
      {"folder", REG_SZ, L"C:\\Program Files\\Tarvo", 46, 0, L"C:\\Program Files\\Tarvo"},
      {"expandable", REG_EXPAND_SZ, L"%ProgramFiles%", 30, 0, L""},
      {"number", REG_DWORD, &number, 4, 0, L""},
      {"259 characters", REG_SZ, longText.c_str(), 259 * 2, 0, std::wstring(259, L'p')},
      {"260 characters", REG_SZ, longText.c_str(), 260 * 2, ERROR_BUFFER_OVERFLOW, L""},
      {"261 characters", REG_SZ, longText.c_str(), 261 * 2, ERROR_MORE_DATA, L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    store(c.type, c.data, c.bytes);
    std::wstring text = L"stale";
    EXPECT_EQ(readProductString(name_.c_str(), text), c.status);
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(ProductStringTest, MissingValueGivesRegistryStatus) {
  std::wstring text = L"stale";
  EXPECT_EQ(readProductString(name_.c_str(), text), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(text.empty());
}
