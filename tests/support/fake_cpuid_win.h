// A processor as data for the CPUID readers' tests: FakeCpuid answers each
// leaf from the installed FakeProcessor's table (all zeros for a leaf it does
// not hold, as a processor may repeat other data there), raises an illegal
// instruction for its faulting leaf, and records every leaf asked.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "cmnos/cpu/cpuid.h"

struct FakeProcessor {
  static constexpr uint32_t kNoFault = 0xFFFFFFFF;
  std::map<uint32_t, CpuidRegs> leaves;
  uint32_t faultingLeaf = kNoFault;
  std::vector<uint32_t> asked;
};

// Makes `processor` the one FakeCpuid answers for, until destruction.
class ScopedFakeProcessor {
 public:
  explicit ScopedFakeProcessor(FakeProcessor& processor);
  ~ScopedFakeProcessor();
  ScopedFakeProcessor(const ScopedFakeProcessor&) = delete;
  ScopedFakeProcessor& operator=(const ScopedFakeProcessor&) = delete;

 private:
  FakeProcessor* previous_;
};

// A CpuidFn over the installed processor.
void FakeCpuid(uint32_t leaf, CpuidRegs* out);
