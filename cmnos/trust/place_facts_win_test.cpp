// The trust rule over descriptors written as SDDL, read back through the
// same calls that read a real file's descriptor.
#include "cmnos/trust/place_facts_win.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "cmnos/trust/protected_security_win.h"

namespace {

// The facts of a descriptor given as SDDL; known is false when it does not parse.
PlaceFacts FactsOf(const std::wstring& sddl) {
  PlaceFacts facts;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return facts;
  facts.known = ReadDescriptorFacts(descriptor, &facts);
  LocalFree(descriptor);
  return facts;
}

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

TEST(PlaceFacts, DescriptorsJudged) {
  // The common application-data folder as Windows sets it up: Users may add
  // files and folders to it and to every folder below it.
  const std::wstring commonAppData =
      L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)";
  const std::wstring inheritsCommonAppData =
      L"O:BAD:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)(A;CIID;0x116;;;BU)";
  static const struct {
    const char* name;
    std::wstring sddl;
    PlaceFault fault;
  } kCases[] = {
      {"common application data", commonAppData, PlaceFault::kWritableByOthers},
      {"a folder inheriting it", inheritsCommonAppData, PlaceFault::kWritableByOthers},
      {"the folders the program creates", std::wstring(L"O:BA") + kProtectedFolderSddl, PlaceFault::kTrusted},
      {"a minidump", std::wstring(L"O:SY") + kPrivateFileSddl, PlaceFault::kTrusted},
      {"owned by a standard user", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;BA)", PlaceFault::kForeignOwner},
      {"Everyone may write", L"O:SYD:(A;;FA;;;SY)(A;;FW;;;WD)", PlaceFault::kWritableByOthers},
      {"Authenticated Users may modify", L"O:SYD:(A;;FA;;;SY)(A;;0x1301bf;;;AU)", PlaceFault::kWritableByOthers},
      {"Users may delete entries", L"O:SYD:(A;;FA;;;SY)(A;;0x40;;;BU)", PlaceFault::kWritableByOthers},
      {"Users may change the DACL", L"O:SYD:(A;;FA;;;SY)(A;;WD;;;BU)", PlaceFault::kWritableByOthers},
      {"CREATOR OWNER inherit-only", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICIIO;GA;;;CO)", PlaceFault::kTrusted},
      {"Users inherit-only write", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICIIO;FW;;;BU)", PlaceFault::kTrusted},
      {"a deny entry and reading", L"O:SYD:(D;;FW;;;WD)(A;;FA;;;SY)(A;;FR;;;WD)", PlaceFault::kTrusted},
      // A deny entry is not relied on to take back what an allow entry gives.
      {"a deny entry before an allow", L"O:SYD:(D;;FW;;;BU)(A;;FA;;;BU)", PlaceFault::kWritableByOthers},
      {"TrustedInstaller",
       L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464D:(A;;FA;;;S-1-5-80-956008885-3418522649-"
       L"1831038044-1853292631-2271478464)(A;;FA;;;SY)",
       PlaceFault::kTrusted},
      {"the process's own account", L"O:" + Wide(ProcessUserSid()) + L"D:(A;;FA;;;" + Wide(ProcessUserSid()) + L")",
       PlaceFault::kTrusted},
  };
  ASSERT_FALSE(ProcessUserSid().empty());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const PlaceFacts facts = FactsOf(c.sddl);
    ASSERT_TRUE(facts.known);
    EXPECT_EQ(JudgePlace(facts, ProcessUserSid()), c.fault);
  }
}

// A null DACL lets everyone do everything (Wine's SDDL parser makes an empty
// DACL of "NO_ACCESS_CONTROL", so this one is made by hand).
TEST(PlaceFacts, NullDaclIsNotTrusted) {
  SECURITY_DESCRIPTOR descriptor;
  ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
  BYTE system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(system);
  ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system, FALSE));
  PlaceFacts facts;
  ASSERT_TRUE(ReadDescriptorFacts(&descriptor, &facts));
  facts.known = true;
  EXPECT_FALSE(facts.hasDacl);
  EXPECT_EQ(PlaceFault::kWritableByOthers, JudgePlace(facts, ProcessUserSid()));
}

// What the program creates is what its SDDL says: the descriptor it builds
// converts back to the same text (Wine keeps no DACL given at creation, so
// the descriptor is checked here instead of on a folder).
TEST(PlaceFacts, ProtectedDescriptorsSayWhatTheyMean) {
  for (const wchar_t* sddl : {kProtectedFolderSddl, kPrivateFileSddl}) {
    SCOPED_TRACE(testing::Message() << sddl);
    SddlSecurity security(sddl);
    ASSERT_NE(security.Get(), nullptr);
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        security.Get()->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
    const std::wstring roundTrip(text);
    LocalFree(text);
    EXPECT_EQ(roundTrip.substr(0, 3), L"D:P");  // protected: nothing inherited
    EXPECT_NE(roundTrip.find(L";;;SY)"), std::wstring::npos);
    EXPECT_NE(roundTrip.find(L";;;BA)"), std::wstring::npos);
    EXPECT_EQ(roundTrip.find(L";;;WD)"), std::wstring::npos);
    PlaceFacts facts;
    ASSERT_TRUE(ReadDescriptorFacts(security.Get()->lpSecurityDescriptor, &facts));
    for (const AccessEntry& entry : facts.dacl) {
      SCOPED_TRACE(entry.sid);
      // Users may read and list, nothing more; only SYSTEM and Administrators change it.
      if (entry.sid == "S-1-5-32-545") {
        EXPECT_EQ(entry.mask & kChangingRights, 0u);
      } else {
        EXPECT_TRUE(entry.sid == "S-1-5-18" || entry.sid == "S-1-5-32-544");
      }
    }
    EXPECT_EQ(sddl == kPrivateFileSddl, facts.dacl.size() == 2u);
  }
}

}  // namespace
