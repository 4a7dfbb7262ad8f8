/*
 * Checks the notification's bytes offset by offset and the path notifyProtectionDriver takes to
 * send them. The byte tests read the little-endian fields at offsets 0, 4, 8, 9 and 17. The driver
 * tests point the guard's seams at a scratch file and at recordRequest, which copies what the
 * control call receives into g_sent and replies with g_sent.answer and g_sent.error. SetUp saves
 * the seams and TearDown restores them, so each test leaves the guard's state as it found it.
 */
#include "features/crashreport/src/crashguard/crash_notify_win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "tests/support/test_paths_win.h"

namespace {

// Least significant byte first. The top byte is cast before shifting so a byte of 0x80 or more is
// not shifted into an int's sign bit.
uint32_t readLe32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// Low word from the first four bytes, high word from the next four: 00 00 00 80 FF FF FF FF reads
// as 0xFFFFFFFF80000000.
uint64_t readLe64(const uint8_t* bytes) {
  return readLe32(bytes) | (static_cast<uint64_t>(readLe32(bytes + 4)) << 32);
}

// The request's raw memory image, 25 bytes because of the packed layout.
std::vector<uint8_t> bytesOf(const CrashNotifyRequest& request) {
  const auto* first = reinterpret_cast<const uint8_t*>(&request);
  return std::vector<uint8_t>(first, first + sizeof(request));
}

}  // namespace

TEST(CrashNotifyTest, RequestBytesFieldByField) {
  // The second case puts each address on one side of the sign boundary: 0x7FFFFFFF stays as it is,
  // and 0x80000000 gains all ones in the upper 32 bits. The third widens a high verifier address
  // the same way.
  static constexpr struct {
    uint32_t processId;
    bool flag;
    uint32_t verifier;
    uint32_t returnAddress;
    uint64_t verifierOnWire;
    uint64_t returnOnWire;
  } kCases[] = {
      {0x1234, false, 0x00401A2C, 0x00402000, 0x00401A2Cull, 0x00402000ull},
      {0xFFFFFFFE, true, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFFull, 0xFFFFFFFF80000000ull},
      {1, true, 0xF7A01234, 0x6B001000, 0xFFFFFFFFF7A01234ull, 0x6B001000ull},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.processId);
    const std::vector<uint8_t> bytes =
        bytesOf(makeCrashNotifyRequest(c.processId, c.flag, c.verifier, c.returnAddress));
    ASSERT_EQ(bytes.size(), 25u);
    // The first four bytes must be the tag, with no NUL after it.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x6D\x74\x70\x73", 4));
    EXPECT_EQ(readLe32(&bytes[4]), c.processId);
    EXPECT_EQ(bytes[8], c.flag ? 1 : 0);
    EXPECT_EQ(readLe64(&bytes[9]), c.verifierOnWire);
    EXPECT_EQ(readLe64(&bytes[17]), c.returnOnWire);
  }
}

TEST(CrashNotifyTest, ControlCodeIsBufferedFunction66OfDeviceB2D6) { EXPECT_EQ(IOCTL_CRASH_NOTIFY, 0xB2D60198u); }

namespace {

// What recordRequest saw on its last call, plus the reply a test chooses. outputGiven starts true,
// so a test passes only if the call really cleared it.
struct SentRequest {
  int calls = 0;
  DWORD code = 0;
  DWORD inSize = 0;
  bool outputGiven = true;
  bool handleIsFile = false;
  std::vector<uint8_t> bytes;
  BOOL answer = TRUE;
  DWORD error = 0;
};
// Global because the seam is a plain function pointer with no context argument.
SentRequest g_sent;

BOOL WINAPI recordRequest(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned, OVERLAPPED* overlapped) {
  ++g_sent.calls;
  g_sent.code = code;
  g_sent.inSize = inSize;
  // True if any output buffer, output size or OVERLAPPED was passed; the notification needs none
  // of them.
  g_sent.outputGiven = out != nullptr || outSize != 0 || overlapped != nullptr;
  // FILE_TYPE_DISK shows the handle came from opening device_, the scratch file in place of the
  // driver's device.
  g_sent.handleIsFile = GetFileType(device) == FILE_TYPE_DISK;
  const auto* first = static_cast<const uint8_t*>(in);
  g_sent.bytes.assign(first, first + inSize);
  // The last error is set before returning, so a FALSE answer makes notifyProtectionDriver report
  // g_sent.error.
  SetLastError(g_sent.error);
  return g_sent.answer;
}

// The protection driver is not on these machines: a plain file stands in for
// its device and the recorder for the control call.
class NotifyDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"crash-notify");
    device_ = scratch_ + L"\\device";
    // The file is created and closed at once: notifyProtectionDriver opens it with OPEN_EXISTING,
    // so it must already exist.
    HANDLE file = CreateFileW(device_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // Saved before any seam changes so TearDown can put back the production device name and
    // control function.
    saved_ = crashGuard().seams;
    crashGuard().seams.notifyDevice = device_.c_str();
    crashGuard().seams.deviceControl = recordRequest;
    // g_sent outlives each test, so whatever an earlier test recorded is wiped here.
    g_sent = SentRequest();
  }
  void TearDown() override {
    crashGuard().seams = saved_;
    RemoveTree(scratch_);
  }

  std::wstring scratch_;
  std::wstring device_;
  CrashGuardSeams saved_;
};

// True only for an address below 4 GiB that lies in a module, when that module is the test
// executable. UNCHANGED_REFCOUNT looks the module up without taking a reference.
bool inThisProgram(uint64_t address) {
  HMODULE module = nullptr;
  return address < 0x100000000ull &&
         GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(address)), &module) &&
         module == GetModuleHandleW(nullptr);
}

}  // namespace

TEST_F(NotifyDriverTest, OneRequestArrivesWithTheRightBytes) {
  // 0 is ERROR_SUCCESS, returned when the recorder answers TRUE.
  EXPECT_EQ(notifyProtectionDriver(4242, false), 0u);
  ASSERT_EQ(g_sent.calls, 1);
  EXPECT_EQ(g_sent.code, IOCTL_CRASH_NOTIFY);
  EXPECT_TRUE(g_sent.handleIsFile);
  EXPECT_FALSE(g_sent.outputGiven);
  ASSERT_EQ(g_sent.inSize, 25u);
  ASSERT_EQ(g_sent.bytes.size(), 25u);
  EXPECT_EQ(0, std::memcmp(g_sent.bytes.data(), "mtps", 4));
  EXPECT_EQ(readLe32(&g_sent.bytes[4]), 4242u);
  EXPECT_EQ(g_sent.bytes[8], 0);
  // Compared with the 32-bit address itself, so this holds only while the routine lies below
  // 0x80000000, where sign extension adds no ones.
  EXPECT_EQ(readLe64(&g_sent.bytes[9]), reinterpret_cast<uint32_t>(&crashNotifyCallerCheck));
  // The return address lies in the code that made the call.
  EXPECT_TRUE(inThisProgram(readLe64(&g_sent.bytes[17])));
}

TEST_F(NotifyDriverTest, RefusedRequestGivesTheDriverError) {
  // The refusal's ERROR_ACCESS_DENIED must come back unchanged, and the request is still sent
  // once, with flag byte 1.
  g_sent.answer = FALSE;
  g_sent.error = ERROR_ACCESS_DENIED;
  EXPECT_EQ(notifyProtectionDriver(7, true), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(g_sent.calls, 1);
  EXPECT_EQ(g_sent.bytes[8], 1);
}

TEST_F(NotifyDriverTest, AbsentDeviceSendsNothing) {
  // Puts back the production device name, which does not exist here, so the open fails with
  // ERROR_FILE_NOT_FOUND before any control call.
  crashGuard().seams.notifyDevice = saved_.notifyDevice;
  EXPECT_EQ(notifyProtectionDriver(7, false), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(g_sent.calls, 0);
}
