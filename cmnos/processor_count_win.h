// Processor facts of the first init: cores and logical processors from
// GetLogicalProcessorInformation, usable processors from the affinity mask.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "cmnos/cmnos_state_win.h"

uint32_t CountSetBits(uint64_t mask);

struct CoreSummary {
  uint32_t cores;    // records of relationship RelationProcessorCore
  uint32_t logical;  // set bits of those records' processor masks
};

CoreSummary SummariseCores(const SYSTEM_LOGICAL_PROCESSOR_INFORMATION* records, size_t count);

// Folds a summary into the facts: the logical count becomes the larger of the
// summed masks and the processor count; a nonzero core count replaces the
// processor count.
void ApplyCoreSummary(const CoreSummary& summary, OsFacts* facts);

// The counting step: leaves the logical count 0 and the processor count as it
// was when the entry is absent or fails.
void CountProcessors(GetLogicalProcessorInformationFn getInformation, OsFacts* facts);

// Set bits of the process affinity mask, or the logical count when the mask
// cannot be read or is empty.
void CountUsableProcessors(OsFacts* facts);
