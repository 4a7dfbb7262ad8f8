#include "cmnos/cpu/cpu_instructions.h"

bool CpuidAvailable() {
#if defined(__x86_64__)
  // Every 64-bit x86 processor has CPUID.
  return true;
#else
  uint32_t changed;
  // Flip the ID flag, read EFLAGS back, then restore the original EFLAGS.
  asm volatile(
      "pushfl\n\t"
      "popl %%eax\n\t"
      "movl %%eax, %%ecx\n\t"
      "xorl $0x200000, %%eax\n\t"
      "pushl %%eax\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %%eax\n\t"
      "pushl %%ecx\n\t"
      "popfl\n\t"
      "xorl %%ecx, %%eax\n\t"
      "andl $0x200000, %%eax"
      : "=a"(changed)
      :
      : "ecx", "cc");
  return changed != 0;
#endif
}

void ExecuteCpuid(uint32_t leaf, CpuidRegs* out) {
  asm volatile("cpuid" : "=a"(out->eax), "=b"(out->ebx), "=c"(out->ecx), "=d"(out->edx) : "a"(leaf), "c"(0));
}

uint64_t ExecuteXgetbv() {
  uint32_t low, high;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}
