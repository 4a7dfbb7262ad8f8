#include "features/crashreport/src/crashguard/service_account_win.h"

#include <gtest/gtest.h>
#include <sddl.h>
#include <string>
#include <windows.h>

#include "features/crashreport/src/crashguard/crash_state_win.h"

TEST(ServiceAccountTest, OnlyTheThreeServiceSidsCount) {
  static const struct {
    const wchar_t* sid;
    bool service;
  } kCases[] = {
      {L"S-1-5-18", true},           {L"S-1-5-19", true},          {L"S-1-5-20", true},
      {L"S-1-5-17", false},          {L"S-1-5-21", false},         {L"S-1-5-32-544", false},
      {L"S-1-5-21-1-2-3-1000", false}, {L"S-1-1-0", false},         {L"S-1-16-18", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sid);
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(c.sid, &sid));
    EXPECT_EQ(isServiceAccountSid(sid), c.service);
    LocalFree(sid);
  }
  EXPECT_FALSE(isServiceAccountSid(nullptr));
}

// The token's user is what the SID test sees: this process's own account,
// which Wine makes an ordinary one (S-1-5-21-...), never a service account.
TEST(ServiceAccountTest, TokenUserReachesTheSidTest) {
  static std::wstring seen;
  seen.clear();
  EXPECT_TRUE(processUserMatches([](PSID user) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user, &text)) return false;
    seen = text;
    LocalFree(text);
    return true;
  }));
  EXPECT_EQ(seen.compare(0, 9, L"S-1-5-21-"), 0) << seen;
  EXPECT_FALSE(processUserMatches([](PSID) { return false; }));
  EXPECT_FALSE(isServiceAccount());
}
