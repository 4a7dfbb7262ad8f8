// Which Windows the library runs on: the version class and whether file
// mappings may be executable, from the numbers the version step reads.
#pragma once

#include <cstdint>

#include "cmnos/cmnos_state_win.h"

struct OsVersionNumbers {
  uint32_t platformId;  // 2 is the NT platform
  uint32_t major;
  uint32_t minor;
  uint32_t build;  // only the low 16 bits count
  uint16_t servicePackMajor;
};

// 0..5 for the non-NT platform, 10..16 for NT (NT 10.0 is 13, like 6.0).
uint32_t OsVersionClass(const OsVersionNumbers& version);

// True from NT 5.1 SP2, 5.2 SP1 and any later NT.
bool ExecutableMappingsAllowed(const OsVersionNumbers& version);

// GetVersionExW (extended record, else the plain one), replaced by
// RtlGetVersion when that entry is present. Resolves `*rtlGetVersion` from
// ntdll when it is still null.
OsVersionNumbers ReadOsVersion(RtlGetVersionFn* rtlGetVersion);
