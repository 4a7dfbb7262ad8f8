// Process-wide state of the OS support library. Written during attach and the
// first init, read without locking afterwards (except ViewRegistry, which is
// guarded by viewLock).
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>

#include "cmnos/status_win.h"

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64EnableWow64FsRedirectionFn = BOOLEAN(WINAPI*)(BOOLEAN);
using GetLogicalProcessorInformationFn = BOOL(WINAPI*)(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION, PDWORD);
using GetTickCount64Fn = ULONGLONG(WINAPI*)();
using RtlNtStatusToDosErrorFn = ULONG(WINAPI*)(LONG);
// NtReadFile(file, event, apc, apcContext, ioStatus, buffer, length, byteOffset, key)
using NtReadFileFn = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, void* ioStatus, void* buffer, ULONG length,
                                   LARGE_INTEGER* byteOffset, ULONG* key);
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using NtWow64GetNativeSystemInformationFn = LONG(WINAPI*)(ULONG infoClass, void* buffer, ULONG length,
                                                           ULONG* returned);
using GenericEntry = FARPROC;

// Run-time resolved entry points; each is null when absent.
struct NtEntryTable {
  Wow64EnableWow64FsRedirectionFn Wow64EnableWow64FsRedirection = nullptr;
  GetLogicalProcessorInformationFn GetLogicalProcessorInformation = nullptr;
  GetTickCount64Fn GetTickCount64 = nullptr;
  RtlNtStatusToDosErrorFn RtlNtStatusToDosError = nullptr;
  NtReadFileFn NtReadFile = nullptr;
  GenericEntry NtWriteFile = nullptr;
  GenericEntry NtQueryInformationFile = nullptr;
  GenericEntry NtSetInformationFile = nullptr;
  GenericEntry NtQueryVirtualMemory = nullptr;
  GenericEntry NtQueryObject = nullptr;
  GenericEntry NtQueryVolumeInformationFile = nullptr;
  GenericEntry NtQueryInformationProcess = nullptr;
  GenericEntry NtQuerySystemInformation = nullptr;
  GenericEntry RtlSetThreadErrorMode = nullptr;
  RtlGetVersionFn RtlGetVersion = nullptr;
  GenericEntry NtWow64QueryInformationProcess64 = nullptr;
  NtWow64GetNativeSystemInformationFn NtWow64GetNativeSystemInformation = nullptr;
  GenericEntry NtWow64QueryVirtualMemory64 = nullptr;
  GenericEntry NtWow64ReadVirtualMemory64 = nullptr;
};

struct OsFacts {
  uint32_t pageSize = 0;
  uint32_t allocationGranularity = 0;
  uint64_t maxApplicationAddress = 0;
  uint32_t processorCount = 0;
  uint32_t logicalProcessorCount = 0;
  uint32_t usableProcessorCount = 0;
  uint16_t nativeArchitecture = 0;
  uint32_t osVersionClass = 0;
  bool executableMappings = false;
};

// Base address of a mapped view (compared as an unsigned number) -> its mapping handle.
using ViewRegistry = std::map<uintptr_t, HANDLE>;

struct CmnOsState {
  int32_t attachCount = 0;
  CRITICAL_SECTION* globalLock = nullptr;
  int32_t initCount = 0;
  NtEntryTable entries;
  HMODULE ntdll = nullptr;
  HANDLE protectionDevice = nullptr;  // the "zozOR" device, or null
  bool isWow64 = false;
  ViewRegistry* viewRegistry = nullptr;  // made at first init, destroyed at the last free (never delete it)
  CRITICAL_SECTION* viewLock = nullptr;
  SECURITY_ATTRIBUTES mappingSecurity{};
  SECURITY_DESCRIPTOR mappingDescriptor{};  // backs mappingSecurity.lpSecurityDescriptor
  OsFacts facts;
  uint32_t cpuFeatures = 0;
};

extern CmnOsState g_cmnos;
