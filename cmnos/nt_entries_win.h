// Run-time resolution of the optional kernel32 and ntdll entry points, and
// the native system facts read through one of them.
#pragma once

#include <windows.h>

#include "cmnos/cmnos_state_win.h"
#include "cmnos/status_win.h"

// IsWow64Process on this process (not kept), then Wow64EnableWow64FsRedirection
// under WOW64 only, GetLogicalProcessorInformation and GetTickCount64.
// Returns whether the process runs under WOW64.
bool ResolveKernel32Entries(HMODULE kernel32, NtEntryTable* entries);

// RtlNtStatusToDosError, NtReadFile and the eight entries after them.
void ResolveFirstNtdllEntries(HMODULE ntdll, NtEntryTable* entries);

// One ntdll entry: 126 (after setting it as the thread's last error) when
// `ntdll` is null; 0 without doing anything for a null or empty name or a null
// `entry`; otherwise stores GetProcAddress's result and returns 0 or
// GetLastError().
CmnStatus ResolveNtdllEntry(HMODULE ntdll, const char* name, FARPROC* entry);

// The entries resolved once the view registry exists. RtlGetVersion is kept
// when attach already found it.
void ResolveSecondStageEntries(HMODULE ntdll, NtEntryTable* entries);

// Native processor architecture, maximum application address and processor
// count from NtWow64GetNativeSystemInformation, each kept only when its query
// succeeds. Does nothing when the entry is absent.
void ReadNativeSystemFacts(NtWow64GetNativeSystemInformationFn query, OsFacts* facts);
