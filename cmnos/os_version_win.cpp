/*
 * Reads the running Windows version and reduces it to a small class number and a flag for
 * executable file mappings. ReadOsVersion fills a record with GetVersionExW and replaces it with
 * RtlGetVersion's answer when that succeeds. OsVersionClass and ExecutableMappingsAllowed depend
 * only on the numbers passed in.
 */
#include "cmnos/os_version_win.h"

namespace {

constexpr uint32_t kPlatformNt = 2;
// The static_asserts tie these byte sizes to the SDK structs that are filled through them.
constexpr DWORD kExtendedRecordSize = 284;
constexpr DWORD kPlainRecordSize = 276;
static_assert(sizeof(OSVERSIONINFOEXW) == kExtendedRecordSize, "extended version record");
static_assert(sizeof(OSVERSIONINFOW) == kPlainRecordSize, "plain version record");

// Only the low 16 bits of the build are kept.
OsVersionNumbers NumbersOf(const OSVERSIONINFOEXW& record) {
  return {record.dwPlatformId, record.dwMajorVersion, record.dwMinorVersion, record.dwBuildNumber & 0xFFFF,
          record.wServicePackMajor};
}

}  // namespace

// NT classes: 6.1 gives 13 + 1 = 14, minor 3 or above caps at 16, and 10.0 gives 13. Non-NT
// classes: 4.10 with build 2222 gives 4, and minor 90 or above gives 5.
uint32_t OsVersionClass(const OsVersionNumbers& v) {
  const uint32_t build = v.build & 0xFFFF;
  if (v.platformId != kPlatformNt) {
    if (v.major != 4) return 0;
    if (v.minor == 0) return build < 1111 ? 1 : 2;
    if (v.minor < 90) return build < 2222 ? 3 : 4;
    return 5;
  }
  if (v.major <= 4) return 10;
  if (v.major == 5) return v.minor == 0 ? 11 : 12;
  if (v.minor >= 3) return 16;
  return 13 + v.minor;
}

bool ExecutableMappingsAllowed(const OsVersionNumbers& v) {
  if (v.platformId != kPlatformNt) return false;
  if (v.major > 5) return true;
  if (v.major != 5) return false;
  return (v.minor == 1 && v.servicePackMajor >= 2) || (v.minor == 2 && v.servicePackMajor >= 1) || v.minor > 2;
}

OsVersionNumbers ReadOsVersion(RtlGetVersionFn* rtlGetVersion) {
  OSVERSIONINFOEXW record{};
  record.dwOSVersionInfoSize = kExtendedRecordSize;
  // When the extended size is refused, the call is retried on a zeroed record with the plain size.
  if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record))) {
    record = OSVERSIONINFOEXW{};
    record.dwOSVersionInfoSize = kPlainRecordSize;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record));
  }
  if (!*rtlGetVersion) {
    if (HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL"))
      *rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  }
  if (*rtlGetVersion) {
    // GetVersionExW answers with whatever version the program is declared
    // compatible with; RtlGetVersion tells the truth.
    OSVERSIONINFOEXW actual{};
    actual.dwOSVersionInfoSize = kExtendedRecordSize;
    // A nonzero status keeps GetVersionExW's record.
    if ((*rtlGetVersion)(&actual) == 0) record = actual;
  }
  return NumbersOf(record);
}
