/*
 * Tests path building at and past the 192-unit limit, rejection of null arguments, and opening
 * both an existing named pipe and a missing name.
 */
#include "cmnos/device_open_win.h"

#include <gtest/gtest.h>

#include <string>

#include "cmnos/scoped_handle_win.h"

namespace {

TEST(DeviceOpenTest, PathIsPrefixedAndCutToFit) {
  // 187 units is the longest name kept whole: 4 prefix units plus 187 plus the terminator make
  // 192. So the 188-unit and 400-unit names both keep 187.
  static const struct {
    std::wstring name;
    std::wstring path;
  } kCases[] = {
      {L"zozOR", L"\\\\.\\zozOR"},
      {L"", L"\\\\.\\"},
      {std::wstring(187, L'a'), L"\\\\.\\" + std::wstring(187, L'a')},
      {std::wstring(188, L'b'), L"\\\\.\\" + std::wstring(187, L'b')},
      {std::wstring(400, L'c'), L"\\\\.\\" + std::wstring(187, L'c')},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name.size());
    wchar_t path[kDevicePathUnits];
    // The '#' fill means the compared string ends only where FormatDevicePath wrote a terminator.
    wmemset(path, L'#', kDevicePathUnits);
    FormatDevicePath(c.name.c_str(), path);
    EXPECT_EQ(c.path, std::wstring(path));
  }
}

TEST(DeviceOpenTest, NullArguments) {
  // Starting the handle at 1 shows that a rejected call leaves it untouched.
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(static_cast<CmnStatus>(ERROR_BAD_ARGUMENTS), OpenDeviceByName(nullptr, L"NUL"));
  EXPECT_EQ(static_cast<CmnStatus>(ERROR_BAD_ARGUMENTS), OpenDeviceByName(&handle, nullptr));
  EXPECT_EQ(reinterpret_cast<HANDLE>(1), handle);
}

TEST(DeviceOpenTest, OpensAnExistingDeviceName) {
  // The process id keeps concurrent runs apart. OpenDeviceByName adds the "\\.\" prefix itself, so
  // it is given the name without it.
  const std::wstring name = L"pipe\\enlist32-device-test-" + std::to_wstring(GetCurrentProcessId());
  ScopedFileHandle server(CreateNamedPipeW((L"\\\\.\\" + name).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                           64, 64, 0, nullptr));
  ASSERT_TRUE(server.is_valid());
  HANDLE handle = nullptr;
  ASSERT_EQ(0u, OpenDeviceByName(&handle, name.c_str()));
  ScopedKernelHandle device(handle);
  EXPECT_TRUE(device.is_valid());
  EXPECT_NE(INVALID_HANDLE_VALUE, device.get());
}

TEST(DeviceOpenTest, MissingDeviceGivesNullHandleAndTheSystemError) {
  HANDLE handle = reinterpret_cast<HANDLE>(1);
  const CmnStatus status = OpenDeviceByName(&handle, L"enlist32-no-such-device");
  EXPECT_NE(0u, status);
  // OpenDeviceByName returns GetLastError() right after the failed CreateFileW, so the thread's
  // error still matches.
  EXPECT_EQ(status, GetLastError());
  EXPECT_EQ(nullptr, handle);
}

}  // namespace
