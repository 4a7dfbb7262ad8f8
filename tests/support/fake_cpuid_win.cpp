/*
 * Points FakeCpuid at a FakeProcessor for a scope and restores the previous one on destruction, so
 * scopes nest.
 */
#include "tests/support/fake_cpuid_win.h"

#include <windows.h>

namespace {
FakeProcessor* g_processor = nullptr;
}

ScopedFakeProcessor::ScopedFakeProcessor(FakeProcessor& processor) : previous_(g_processor) {
  g_processor = &processor;
}

ScopedFakeProcessor::~ScopedFakeProcessor() { g_processor = previous_; }

void FakeCpuid(uint32_t leaf, CpuidRegs* out) {
  g_processor->asked.push_back(leaf);
  // The leaf is recorded before the fault is raised, so a faulting leaf still shows in asked.
  if (leaf == g_processor->faultingLeaf) RaiseException(EXCEPTION_ILLEGAL_INSTRUCTION, 0, 0, nullptr);
  const auto found = g_processor->leaves.find(leaf);
  *out = found == g_processor->leaves.end() ? CpuidRegs{} : found->second;
}
