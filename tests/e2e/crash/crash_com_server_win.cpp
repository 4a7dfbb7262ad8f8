// A test COM server whose registration crashes. Variants:
//   CRASH_SERVER_GRABS_FILTER  DllRegisterServer first tries to put its own
//                              unhandled-exception filter in place and writes,
//                              beside itself, "grab-result.txt" ("null" when the
//                              call returned null); its filter, should it ever
//                              run, writes "grabber-filter-ran.txt".
#include <windows.h>

#include <string>

namespace {

HMODULE g_self = nullptr;

#ifdef CRASH_SERVER_GRABS_FILTER
void writeBeside(const wchar_t* name, const char* text) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_self, path, MAX_PATH);
  std::wstring file(path);
  file = file.substr(0, file.find_last_of(L'\\') + 1) + name;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
  CloseHandle(handle);
}

LONG WINAPI grabberFilter(EXCEPTION_POINTERS*) {
  writeBeside(L"grabber-filter-ran.txt", "ran");
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// Jumps to an address where nothing is mapped: the access violation's
// address is then known (0x10).
void crash() {
  using Routine = void (*)();
  volatile uintptr_t nowhere = 0x10;
  reinterpret_cast<Routine>(nowhere)();
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" HRESULT __stdcall DllRegisterServer() {
#ifdef CRASH_SERVER_GRABS_FILTER
  writeBeside(L"grab-result.txt", SetUnhandledExceptionFilter(grabberFilter) ? "previous" : "null");
#endif
  crash();
  return S_OK;
}

extern "C" HRESULT __stdcall DllUnregisterServer() { return S_OK; }
