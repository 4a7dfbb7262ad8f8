/*
 * Fills the processor counts in OsFacts: cores and logical processors from
 * GetLogicalProcessorInformation records, and usable processors from the process affinity mask.
 * CountProcessors first tries a stack buffer of eight records. Only on ERROR_INSUFFICIENT_BUFFER
 * with a larger reported size does it take a heap block, which ScopedGeneric frees on every
 * return.
 */
#include "cmnos/processor_count_win.h"

#include <algorithm>

#include "cmnos/scoped_handle_win.h"

namespace {

constexpr DWORD kRecordSize = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
constexpr DWORD kFirstBufferBytes = 192;  // eight records
static_assert(kRecordSize == 24, "32-bit processor records are 24 bytes");

struct HeapBlockTraits {
  static void* InvalidValue() { return nullptr; }
  static void Free(void* block) { HeapFree(GetProcessHeap(), 0, block); }
};
using ScopedHeapBlock = ScopedGeneric<void*, HeapBlockTraits>;

}  // namespace

// Each pass clears the lowest set bit, so 0b1011 takes three passes and returns 3.
uint32_t CountSetBits(uint64_t mask) {
  uint32_t count = 0;
  for (; mask; mask &= mask - 1) ++count;
  return count;
}

CoreSummary SummariseCores(const SYSTEM_LOGICAL_PROCESSOR_INFORMATION* records, size_t count) {
  CoreSummary summary{0, 0};
  for (size_t i = 0; i < count; ++i) {
    if (records[i].Relationship != RelationProcessorCore) continue;
    ++summary.cores;
    summary.logical += CountSetBits(records[i].ProcessorMask);
  }
  return summary;
}

// The logical count never falls below the existing processor count. For example, 4 logical with
// processorCount 6 gives 6. Cores replace processorCount only when some core record was found.
void ApplyCoreSummary(const CoreSummary& summary, OsFacts* facts) {
  facts->logicalProcessorCount = std::max(summary.logical, facts->processorCount);
  if (summary.cores) facts->processorCount = summary.cores;
}

void CountProcessors(GetLogicalProcessorInformationFn getInformation, OsFacts* facts) {
  // Reset first, so a missing entry or a failed query leaves 0 for CountUsableProcessors to see.
  facts->logicalProcessorCount = 0;
  if (!getInformation) return;
  SYSTEM_LOGICAL_PROCESSOR_INFORMATION first[kFirstBufferBytes / kRecordSize];
  DWORD bytes = kFirstBufferBytes;
  if (getInformation(first, &bytes)) {
    ApplyCoreSummary(SummariseCores(first, bytes / kRecordSize), facts);
    return;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes <= kFirstBufferBytes) return;
  // The reported size is rounded down to whole 24-byte records.
  bytes = bytes / kRecordSize * kRecordSize;
  ScopedHeapBlock buffer(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (!buffer.is_valid()) return;
  auto* records = static_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION*>(buffer.get());
  if (getInformation(records, &bytes)) ApplyCoreSummary(SummariseCores(records, bytes / kRecordSize), facts);
}

void CountUsableProcessors(OsFacts* facts) {
  DWORD_PTR processMask = 0, systemMask = 0;
  const uint32_t usable =
      GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) ? CountSetBits(processMask) : 0;
  // Falls back to the logical count when the mask cannot be read or is empty.
  facts->usableProcessorCount = usable ? usable : facts->logicalProcessorCount;
}
