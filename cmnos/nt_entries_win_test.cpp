/*
 * Checks the statuses ResolveNtdllEntry returns and what it stores, that the second stage keeps an
 * RtlGetVersion already set, and that ReadNativeSystemFacts keeps each native fact only from a
 * query that returned 0. A scripted replacement for the native query drives the last check.
 */
#include "cmnos/nt_entries_win.h"

#include <gtest/gtest.h>

namespace {

TEST(NtEntriesTest, ResolveNtdllEntryStatuses) {
  const HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL");
  ASSERT_NE(nullptr, ntdll);
  // A non-null sentinel tells "not written" apart from a stored null.
  FARPROC untouched = reinterpret_cast<FARPROC>(1);
  static const struct {
    const char* name;
    HMODULE module;
    const char* entry;
    bool out;
    CmnStatus status;
    bool stored;
  } kCases[] = {
      {"no ntdll", nullptr, "NtReadFile", true, ERROR_MOD_NOT_FOUND, false},
      {"null name", ntdll, nullptr, true, 0, false},
      {"empty name", ntdll, "", true, 0, false},
      {"null out-pointer", ntdll, "NtReadFile", false, 0, false},
      {"present", ntdll, "NtReadFile", true, 0, true},
      {"absent", ntdll, "NtNoSuchEntryAnywhere", true, ERROR_PROC_NOT_FOUND, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FARPROC entry = untouched;
    // The last error is cleared first, so the null-module case shows that ResolveNtdllEntry itself
    // set 126.
    SetLastError(0);
    EXPECT_EQ(c.status, ResolveNtdllEntry(c.module, c.entry, c.out ? &entry : nullptr));
    if (c.module == nullptr) {
      EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    }
    // For "absent", the stored value equals GetProcAddress's own null, so stored and null are both
    // expected.
    if (!c.stored) {
      EXPECT_EQ(untouched, entry);
    } else {
      EXPECT_EQ(GetProcAddress(ntdll, c.entry), entry);
    }
  }
}

TEST(NtEntriesTest, SecondStageKeepsAnRtlGetVersionFromAttach) {
  const HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL");
  NtEntryTable entries;
  // Only the identity of this pointer is compared; it is never called.
  const auto fromAttach = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(&GetVersion));
  entries.RtlGetVersion = fromAttach;
  ResolveSecondStageEntries(ntdll, &entries);
  EXPECT_EQ(fromAttach, entries.RtlGetVersion);
  EXPECT_NE(nullptr, entries.NtWow64GetNativeSystemInformation);

  NtEntryTable fresh;
  ResolveSecondStageEntries(ntdll, &fresh);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")),
            reinterpret_cast<void*>(fresh.RtlGetVersion));
}

// A stand-in for NtWow64GetNativeSystemInformation that answers or fails
// each class as scripted, and checks the buffer sizes.
LONG g_processorStatus = 0, g_basicStatus = 0;
// Fills its buffer even when it returns a failure status. The test therefore shows that
// ReadNativeSystemFacts ignores the content of a failed query rather than finding it untouched.
LONG WINAPI FakeNativeInformation(ULONG infoClass, void* buffer, ULONG length, ULONG*) {
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (infoClass == 1) {
    EXPECT_EQ(12u, length);
    bytes[0] = 9;  // x64
    return g_processorStatus;
  }
  EXPECT_EQ(0u, infoClass);
  EXPECT_EQ(44u, length);
  const uint32_t maximumAddress = 0xFFFEFFFF;
  memcpy(bytes + 32, &maximumAddress, 4);
  bytes[40] = 6;
  return g_basicStatus;
}

// Second case: the processor query fails, so the architecture stays at OsFacts's initial 0, while
// the basic query supplies 0xFFFEFFFF and 6. Third case: the basic query fails, so the preset
// 0x7FFEFFFF and 2 remain.
TEST(NtEntriesTest, NativeFactsKeptOnlyFromSuccessfulQueries) {
  static constexpr struct {
    LONG processorStatus, basicStatus;
    uint16_t architecture;
    uint64_t maximumAddress;
    uint32_t processors;
  } kCases[] = {
      {0, 0, 9, 0xFFFEFFFF, 6},
      {static_cast<LONG>(0xC0000004), 0, 0, 0xFFFEFFFF, 6},
      {0, static_cast<LONG>(0xC0000004), 9, 0x7FFEFFFF, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.processorStatus << " " << c.basicStatus);
    g_processorStatus = c.processorStatus;
    g_basicStatus = c.basicStatus;
    OsFacts facts;
    facts.maxApplicationAddress = 0x7FFEFFFF;
    facts.processorCount = 2;
    ReadNativeSystemFacts(&FakeNativeInformation, &facts);
    EXPECT_EQ(c.architecture, facts.nativeArchitecture);
    EXPECT_EQ(c.maximumAddress, facts.maxApplicationAddress);
    EXPECT_EQ(c.processors, facts.processorCount);
  }
  // With no entry the function returns at once, so processorCount keeps its initial 0.
  OsFacts untouched;
  ReadNativeSystemFacts(nullptr, &untouched);
  EXPECT_EQ(0u, untouched.processorCount);
}

}  // namespace
