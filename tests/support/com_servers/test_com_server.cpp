// A minimal in-process COM server for the end-to-end tests. Its registration
// writes HKCR\CLSID\{clsid}\InprocServer32 = its own path, and unregistration
// removes the CLSID key again. Variants are picked at compile time:
//   TEST_SERVER_CLSID          the CLSID text, braces included
//   TEST_SERVER_REGISTER_HR    when defined, DllRegisterServer returns it without registering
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

#include <string>

namespace {

HMODULE g_self = nullptr;

std::wstring ClsidKey() { return std::wstring(L"CLSID\\") + TEST_SERVER_CLSID; }

// Each variant uses one of these two, or neither.
[[maybe_unused]] HRESULT Register() {
  wchar_t path[MAX_PATH] = {};
  if (!GetModuleFileNameW(g_self, path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
  HKEY key = nullptr;
  const std::wstring subkey = ClsidKey() + L"\\InprocServer32";
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                          static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return HRESULT_FROM_WIN32(status);
}

// S_OK when both the write open and the rename of the module's own file were
// refused; kOwnFileWritable or kOwnFileRenamable when one went through.
constexpr HRESULT kOwnFileWritable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x201);
constexpr HRESULT kOwnFileRenamable = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x202);

[[maybe_unused]] HRESULT ProbeOwnFile() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_self, path, MAX_PATH);
  HANDLE writer = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (writer != INVALID_HANDLE_VALUE) {
    CloseHandle(writer);
    return kOwnFileWritable;
  }
  const std::wstring moved = std::wstring(path) + L".moved";
  if (MoveFileW(path, moved.c_str())) {
    MoveFileW(moved.c_str(), path);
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
#elif defined(TEST_SERVER_PROBE_OWN_FILE)
  return ProbeOwnFile();
#else
  return RegisterAfterVariantStep();
#endif
}
#endif

#ifndef TEST_SERVER_NO_UNREGISTER
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, ClsidKey().c_str());
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}
#endif
