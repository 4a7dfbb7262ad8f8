/*
 * Looks up kernel32 and ntdll exports by name at run time and stores them in an NtEntryTable, in
 * stages: kernel32 entries together with the WOW64 test, a first batch of ntdll entries, and a
 * second batch resolved through ResolveNtdllEntry. An export that is not found is stored as null.
 * ReadNativeSystemFacts then copies a few OsFacts fields out of raw byte buffers filled by the
 * native system-information entry.
 */
#include "cmnos/nt_entries_win.h"

#include <cstring>

namespace {

// These are the information classes and buffer layout used by ReadNativeSystemFacts. Buffers have
// exactly these byte counts, and fields are copied from these offsets rather than read through a
// declared struct.
constexpr ULONG kSystemBasicInformation = 0;
constexpr ULONG kSystemProcessorInformation = 1;
constexpr ULONG kProcessorInformationBytes = 12;
constexpr ULONG kBasicInformationBytes = 44;
constexpr size_t kMaximumAddressOffset = 32;
constexpr size_t kProcessorCountOffset = 40;

// Stores GetProcAddress's result, null when the export is absent, converted to the entry's own
// function-pointer type.
template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn* entry) {
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// found starts null and ResolveNtdllEntry's status is dropped. When ntdll is null nothing gets
// stored into found, so the entry ends up null.
template <typename Fn>
void ResolveOptional(HMODULE ntdll, const char* name, Fn* entry) {
  FARPROC found = nullptr;
  ResolveNtdllEntry(ntdll, name, &found);
  *entry = reinterpret_cast<Fn>(reinterpret_cast<void*>(found));
}

}  // namespace

// IsWow64Process is itself looked up at run time. isWow64 needs the entry to be present, the call
// to succeed and the flag to be set. The three entries are cleared first, so a null kernel32
// leaves them null rather than holding earlier values. The redirection entry is resolved only
// under WOW64, so its being non-null goes with a true result.
bool ResolveKernel32Entries(HMODULE kernel32, NtEntryTable* entries) {
  IsWow64ProcessFn isWow64Process = nullptr;
  if (kernel32) Resolve(kernel32, "IsWow64Process", &isWow64Process);
  BOOL wow64 = FALSE;
  const bool isWow64 = isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
  entries->Wow64EnableWow64FsRedirection = nullptr;
  entries->GetLogicalProcessorInformation = nullptr;
  entries->GetTickCount64 = nullptr;
  if (!kernel32) return isWow64;
  if (isWow64) Resolve(kernel32, "Wow64EnableWow64FsRedirection", &entries->Wow64EnableWow64FsRedirection);
  Resolve(kernel32, "GetLogicalProcessorInformation", &entries->GetLogicalProcessorInformation);
  Resolve(kernel32, "GetTickCount64", &entries->GetTickCount64);
  return isWow64;
}

// With a null ntdll the table is left exactly as it was.
void ResolveFirstNtdllEntries(HMODULE ntdll, NtEntryTable* entries) {
  if (!ntdll) return;
  Resolve(ntdll, "RtlNtStatusToDosError", &entries->RtlNtStatusToDosError);
  Resolve(ntdll, "NtReadFile", &entries->NtReadFile);
  Resolve(ntdll, "NtWriteFile", &entries->NtWriteFile);
  Resolve(ntdll, "NtQueryInformationFile", &entries->NtQueryInformationFile);
  Resolve(ntdll, "NtSetInformationFile", &entries->NtSetInformationFile);
  Resolve(ntdll, "NtQueryVirtualMemory", &entries->NtQueryVirtualMemory);
  Resolve(ntdll, "NtQueryObject", &entries->NtQueryObject);
  Resolve(ntdll, "NtQueryVolumeInformationFile", &entries->NtQueryVolumeInformationFile);
  Resolve(ntdll, "NtQueryInformationProcess", &entries->NtQueryInformationProcess);
  Resolve(ntdll, "NtQuerySystemInformation", &entries->NtQuerySystemInformation);
}

CmnStatus ResolveNtdllEntry(HMODULE ntdll, const char* name, FARPROC* entry) {
  if (!ntdll) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return ERROR_MOD_NOT_FOUND;
  }
  // Nothing is looked up or stored here, yet the status is still success.
  if (!name || !*name || !entry) return 0;
  *entry = GetProcAddress(ntdll, name);
  // A failed lookup stores null and returns the last error that GetProcAddress left, for example
  // ERROR_PROC_NOT_FOUND for a missing name.
  return *entry ? 0 : GetLastError();
}

void ResolveSecondStageEntries(HMODULE ntdll, NtEntryTable* entries) {
  ResolveOptional(ntdll, "RtlSetThreadErrorMode", &entries->RtlSetThreadErrorMode);
  // A non-null RtlGetVersion is kept, so the pointer set by an earlier step survives.
  if (!entries->RtlGetVersion) ResolveOptional(ntdll, "RtlGetVersion", &entries->RtlGetVersion);
  ResolveOptional(ntdll, "NtWow64QueryInformationProcess64", &entries->NtWow64QueryInformationProcess64);
  ResolveOptional(ntdll, "NtWow64GetNativeSystemInformation", &entries->NtWow64GetNativeSystemInformation);
  ResolveOptional(ntdll, "NtWow64QueryVirtualMemory64", &entries->NtWow64QueryVirtualMemory64);
  ResolveOptional(ntdll, "NtWow64ReadVirtualMemory64", &entries->NtWow64ReadVirtualMemory64);
}

// Each query is trusted only when it returns 0. A failed query leaves its OsFacts fields as they
// were, whatever bytes it wrote.
void ReadNativeSystemFacts(NtWow64GetNativeSystemInformationFn query, OsFacts* facts) {
  if (!query) return;
  uint8_t processor[kProcessorInformationBytes] = {};
  if (query(kSystemProcessorInformation, processor, sizeof(processor), nullptr) == 0)
    std::memcpy(&facts->nativeArchitecture, processor, sizeof(facts->nativeArchitecture));
  uint8_t basic[kBasicInformationBytes] = {};
  if (query(kSystemBasicInformation, basic, sizeof(basic), nullptr) == 0) {
    uint32_t maximumAddress;
    std::memcpy(&maximumAddress, basic + kMaximumAddressOffset, sizeof(maximumAddress));
    facts->maxApplicationAddress = maximumAddress;
    // The processor count is the single byte at offset 40, so a buffer holding 6 there gives
    // processorCount 6. The maximum address is copied as a 32-bit value.
    facts->processorCount = basic[kProcessorCountOffset];
  }
}
