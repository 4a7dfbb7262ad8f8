// A minimal in-process COM server for the end-to-end tests. Its registration
// writes HKCR\CLSID\{clsid} with InprocServer32 = its own path (through the
// example server's registration code), and unregistration removes the CLSID
// key again. Variants are picked at compile time:
//   TEST_SERVER_CLSID          the CLSID text, braces included
//   TEST_SERVER_REGISTER_HR    when defined, DllRegisterServer returns it without registering
//   TEST_SERVER_FAIL_AFTER_REGISTER when defined, DllRegisterServer registers,
//                              then returns E_FAIL (a registration that fails part-way)
//   TEST_SERVER_NO_UNREGISTER  when defined, DllUnregisterServer is not exported
//   TEST_SERVER_NO_REGISTER    when defined, DllRegisterServer is not exported
//   TEST_SERVER_PROBE_OWN_FILE when defined, DllRegisterServer tries to open its
//                              own file for writing and to rename it, and
//                              reports what went through (see ProbeOwnFile)
//   TEST_SERVER_IMPORTS_SIBLING when defined, the DLL imports enlist32_sibling.dll
//                              (a name the system does not have) and calls it
//                              before registering
//   TEST_SERVER_LOADS_BY_NAME  when defined, DllRegisterServer loads
//                              "enlist32_probe.dll" by bare name and registers
//                              only when that load succeeded
#include <windows.h>

#include <objbase.h>

#include <string>

#include "examples/com_server/inproc_registration_win.h"

namespace {

HMODULE g_self = nullptr;

// The CLSID comes as text so that CMake can name it; nullptr ProgID: the test
// servers are found by CLSID only.
InprocClass TestClass() {
  InprocClass testClass = {{}, nullptr, L"Enlist32 test server", L"Apartment"};
  CLSIDFromString(TEST_SERVER_CLSID, &testClass.clsid);
  return testClass;
}

// Each variant uses one of these two, or neither.
[[maybe_unused]] HRESULT Register() {
  std::wstring path;
  if (!GetModulePath(g_self, &path)) return HRESULT_FROM_WIN32(GetLastError());
  return RegisterInprocClass(TestClass(), path);
}

// S_OK when both the write open and the rename of the module's own file were
// refused; kOwnFileWritable or kOwnFileRenamable when one went through.
constexpr HRESULT kOwnFileWritable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x201);
constexpr HRESULT kOwnFileRenamable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x202);

[[maybe_unused]] HRESULT ProbeOwnFile() {
  std::wstring path;
  GetModulePath(g_self, &path);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    return kOwnFileWritable;
  }
  const std::wstring moved = path + L".moved";
  if (MoveFileW(path.c_str(), moved.c_str())) {
    MoveFileW(moved.c_str(), path.c_str());
    return kOwnFileRenamable;
  }
  return S_OK;
}

#if defined(TEST_SERVER_IMPORTS_SIBLING)
extern "C" int PlantedAnswer();
#endif

// Registers when the variant's own step went through.
[[maybe_unused]] HRESULT RegisterAfterVariantStep() {
#if defined(TEST_SERVER_IMPORTS_SIBLING)
  if (PlantedAnswer() != 42) return E_UNEXPECTED;
#elif defined(TEST_SERVER_LOADS_BY_NAME)
  HMODULE probe = LoadLibraryW(L"enlist32_probe.dll");
  if (!probe) return HRESULT_FROM_WIN32(GetLastError());
  FreeLibrary(probe);
#endif
  return Register();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

#ifndef TEST_SERVER_NO_REGISTER
extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
#if defined(TEST_SERVER_REGISTER_HR)
  return TEST_SERVER_REGISTER_HR;
#elif defined(TEST_SERVER_FAIL_AFTER_REGISTER)
  const HRESULT registered = Register();
  return FAILED(registered) ? registered : E_FAIL;
#elif defined(TEST_SERVER_PROBE_OWN_FILE)
  return ProbeOwnFile();
#else
  return RegisterAfterVariantStep();
#endif
}
#endif

#ifndef TEST_SERVER_NO_UNREGISTER
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return UnregisterInprocClass(TestClass()); }
#endif
