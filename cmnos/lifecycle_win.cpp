// Attach, init, free and detach of the OS support library.
#include <windows.h>

#include <clocale>
#include <cstdlib>
#include <new>
#include <utility>

#include "cmnos/cmnos_win.h"
#include "cmnos/cmnos_state_win.h"
#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "cmnos/device_open_win.h"
#include "cmnos/guarded_invoker_win.h"
#include "cmnos/heap_block_win.h"
#include "cmnos/nt_entries_win.h"
#include "cmnos/os_version_win.h"
#include "cmnos/page_memory_win.h"
#include "cmnos/processor_count_win.h"
#include "cmnos/scoped_handle_win.h"
#include "signature/digest/digest_runtime.h"
#include "signature/digest/sha256_extensions.h"

CmnOsState g_cmnos;

namespace {

constexpr wchar_t kProtectionDeviceName[] = L"zozOR";

void GatherSystemFacts(OsFacts* facts) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  facts->pageSize = info.dwPageSize;
  facts->allocationGranularity = info.dwAllocationGranularity;
  facts->maxApplicationAddress = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  facts->processorCount = info.dwNumberOfProcessors;
}

void GatherVersionFacts(OsFacts* facts, RtlGetVersionFn* rtlGetVersion) {
  const OsVersionNumbers version = ReadOsVersion(rtlGetVersion);
  facts->osVersionClass = OsVersionClass(version);
  facts->executableMappings = ExecutableMappingsAllowed(version);
}

CmnStatus Attach() {
  if (g_cmnos.attachCount == 0) {
    CRITICAL_SECTION* lock = NewHeapCriticalSection();
    if (!lock) return ERROR_NOT_ENOUGH_MEMORY;
    g_cmnos.globalLock = lock;
    GatherSystemFacts(&g_cmnos.facts);
    GatherVersionFacts(&g_cmnos.facts, &g_cmnos.entries.RtlGetVersion);
    g_cmnos.cpuFeatures = DetectCpuFeatures();
    SetDigestRuntime(g_cmnos.cpuFeatures, g_cmnos.facts.pageSize, &std::malloc, &std::free, &std::realloc,
                     &AllocatePages, &ReleasePages, &InvokeGuarded);
    SetDigestShaExtensions(DetectShaExtensions(g_cmnos.cpuFeatures));
  }
  ++g_cmnos.attachCount;
  return 0;
}

CmnStatus Detach() {
  // A detach without its attach changes nothing: a count below zero would
  // make the next attach skip creating the global lock, and the init after
  // it would enter a lock that does not exist.
  if (g_cmnos.attachCount <= 0) return 0;
  if (--g_cmnos.attachCount == 0 && g_cmnos.globalLock) {
    while (g_cmnos.initCount > 0) cmnosFree();
    DeleteHeapCriticalSection(g_cmnos.globalLock);
  }
  return 0;
}

ViewRegistry* NewViewRegistry() {
  void* block = AllocateHeapBlock(sizeof(ViewRegistry));
  return block ? new (block) ViewRegistry() : nullptr;
}

void DeleteViewRegistry(ViewRegistry*& registry) {
  if (!registry) return;
  registry->~ViewRegistry();
  FreeHeapBlock(registry);
  registry = nullptr;
}

void BuildMappingSecurity() {
  if (!InitializeSecurityDescriptor(&g_cmnos.mappingDescriptor, SECURITY_DESCRIPTOR_REVISION)) return;
  // A present but null DACL: every mapping the library creates grants all access.
  SetSecurityDescriptorDacl(&g_cmnos.mappingDescriptor, TRUE, nullptr, FALSE);
  g_cmnos.mappingSecurity.nLength = sizeof(SECURITY_ATTRIBUTES);
  g_cmnos.mappingSecurity.lpSecurityDescriptor = &g_cmnos.mappingDescriptor;
  g_cmnos.mappingSecurity.bInheritHandle = FALSE;
}

// Releases whatever the first init made, in the order the last free does;
// also what a failed first init made before it failed.
void ReleaseInitResources() {
  DeleteHeapCriticalSection(g_cmnos.viewLock);
  ScopedKernelHandle device(std::exchange(g_cmnos.protectionDevice, nullptr));
  device.reset();
  DeleteViewRegistry(g_cmnos.viewRegistry);
}

CmnStatus FirstInit() {
  OsFacts& facts = g_cmnos.facts;
  g_cmnos.isWow64 = ResolveKernel32Entries(GetModuleHandleW(L"KERNEL32.DLL"), &g_cmnos.entries);
  g_cmnos.ntdll = GetModuleHandleW(L"NTDLL.DLL");
  ResolveFirstNtdllEntries(g_cmnos.ntdll, &g_cmnos.entries);

  g_cmnos.viewRegistry = NewViewRegistry();
  if (!g_cmnos.viewRegistry) return ERROR_NOT_ENOUGH_MEMORY;

  if (g_cmnos.ntdll) {
    ResolveSecondStageEntries(g_cmnos.ntdll, &g_cmnos.entries);
    ReadNativeSystemFacts(g_cmnos.entries.NtWow64GetNativeSystemInformation, &facts);
  }
  // The driver may be absent; the library works the same without it.
  OpenDeviceByName(&g_cmnos.protectionDevice, kProtectionDeviceName);
  if (facts.processorCount == 0) facts.processorCount = 1;
  CountProcessors(g_cmnos.entries.GetLogicalProcessorInformation, &facts);
  CountUsableProcessors(&facts);
  BuildMappingSecurity();

  g_cmnos.viewLock = NewHeapCriticalSection();
  if (!g_cmnos.viewLock) return ERROR_NOT_ENOUGH_MEMORY;

  setlocale(LC_ALL, "");
  return 0;
}

}  // namespace

CmnStatus kpxcmnosDllMain(uint32_t reason) {
  if (reason == CMNOS_REASON_ATTACH) return Attach();
  if (reason == CMNOS_REASON_DETACH) return Detach();
  return 0;
}

CmnStatus cmnisInit() {
  if (!g_cmnos.globalLock) {
    const CmnStatus status = Attach();
    if (status) return status;
  }
  EnterCriticalSection(g_cmnos.globalLock);
  if (g_cmnos.initCount++ != 0) {
    LeaveCriticalSection(g_cmnos.globalLock);
    return 0;
  }
  const CmnStatus status = FirstInit();
  if (status) {
    // As if this init had not been called: nothing half-made stays behind,
    // and the caller's matching cmnosFree finds no init to undo.
    ReleaseInitResources();
    g_cmnos.initCount = 0;
  }
  LeaveCriticalSection(g_cmnos.globalLock);
  return status;
}

CmnStatus cmnosFree() {
  CRITICAL_SECTION* lock = g_cmnos.globalLock;
  if (lock) EnterCriticalSection(lock);
  // Without an outstanding init there is nothing to undo; counting below
  // zero would make the next init skip its first-init steps.
  if (g_cmnos.initCount > 0 && --g_cmnos.initCount == 0) ReleaseInitResources();
  if (lock) LeaveCriticalSection(lock);
  return 0;
}
