// The crash notification sent to the product's self-protection driver.
#pragma once

#include <cstdint>

// Device type 0xB2D6, function 0x66, buffered, any access.
constexpr uint32_t IOCTL_CRASH_NOTIFY = 0xB2D60198;
static_assert(IOCTL_CRASH_NOTIFY == ((0xB2D6u << 16) | (0u << 14) | (0x66u << 2) | 0u), "control code layout");

// Little-endian on the wire, like the processor that builds it.
#pragma pack(push, 1)
struct CrashNotifyRequest {
  char tag[4];              // "mtps"
  uint32_t processId;
  uint8_t flag;             // 1 for true, 0 for false
  int64_t verifierAddress;  // 32-bit code addresses, sign-extended
  int64_t returnAddress;
};
#pragma pack(pop)
static_assert(sizeof(CrashNotifyRequest) == 25, "the driver expects 25 bytes");

CrashNotifyRequest makeCrashNotifyRequest(uint32_t processId, bool flag, uint32_t verifierAddress,
                                          uint32_t returnAddress);

// The routine whose address tells the driver where a request comes from.
extern "C" uint32_t crashNotifyCallerCheck();
