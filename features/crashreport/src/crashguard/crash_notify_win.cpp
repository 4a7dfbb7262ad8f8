/*
 * Builds the fixed 25-byte crash notification and sends it to the protection driver in one device
 * control call. makeCrashNotifyRequest lays out the bytes. notifyProtectionDriver opens the device
 * named in the guard's seams and adds the address of crashNotifyCallerCheck and its own return
 * address. It then passes the request to the seam's control function, so tests can replace both
 * the device and the call.
 */
#include "features/crashreport/src/crashguard/crash_notify_win.h"

#include <windows.h>

#include <cstring>

#include "cmnos/scoped_handle_win.h"
#include "features/crashreport/src/crashguard/crash_state_win.h"

namespace {

// Reads the address as signed before widening, so addresses from 0x80000000 up get ones in the
// upper half: 0x80000000 becomes 0xFFFFFFFF80000000, while 0x00402000 stays 0x00402000.
int64_t signExtended(uint32_t address) { return static_cast<int64_t>(static_cast<int32_t>(address)); }

}  // namespace

CrashNotifyRequest makeCrashNotifyRequest(uint32_t processId, bool flag, uint32_t verifierAddress,
                                          uint32_t returnAddress) {
  CrashNotifyRequest request;
  // Clears all 25 bytes so the request's image is fully determined before the fields are set.
  std::memset(&request, 0, sizeof(request));
  // Copies exactly the four tag bytes; the literal's terminating NUL is left out and never spills
  // into processId.
  std::memcpy(request.tag, "mtps", sizeof(request.tag));
  request.processId = processId;
  request.flag = flag ? 1 : 0;
  request.verifierAddress = signExtended(verifierAddress);
  request.returnAddress = signExtended(returnAddress);
  return request;
}

// Kept out of line and distinct: the driver checks the address against the
// module it expects the request from.
extern "C" __attribute__((noinline, used)) uint32_t crashNotifyCallerCheck() {
  asm volatile("");
  return 0x7370746D;  // "mtps"
}

// noinline: the request carries the address this call returns to.
__attribute__((noinline)) uint32_t notifyProtectionDriver(uint32_t processId, bool flag) {
  // Taken before anything else: the address in the caller just after this call, which noinline
  // keeps a real call site. It is cut to the 32 bits the request carries.
  const uint32_t returnAddress = reinterpret_cast<uint32_t>(__builtin_return_address(0));
  const CrashGuardSeams& seams = crashGuard().seams;
  ScopedFileHandle device(CreateFileW(seams.notifyDevice, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  // An unopenable device returns the open's error, for example ERROR_FILE_NOT_FOUND, and sends
  // nothing. ScopedFileHandle closes an opened handle on every return.
  if (!device.is_valid()) return GetLastError();
  CrashNotifyRequest request = makeCrashNotifyRequest(
      processId, flag, reinterpret_cast<uint32_t>(&crashNotifyCallerCheck), returnAddress);
  DWORD returned = 0;
  // No output buffer and no OVERLAPPED, so the call is synchronous and the driver's only answer is
  // success or failure. On failure the control call's last error is returned.
  if (!seams.deviceControl(device.get(), IOCTL_CRASH_NOTIFY, &request, sizeof(request), nullptr, 0, &returned,
                           nullptr))
    return GetLastError();
  return ERROR_SUCCESS;
}
