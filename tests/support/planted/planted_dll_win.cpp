// Stands in for a DLL that somebody plants where a process might look for one
// (beside the program, in the current directory, in a PATH folder, beside
// the library). Whenever a process loads it, its DllMain leaves a marker
// beside it: "<its own path>.loaded". The tests look for those markers.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  const std::wstring marker = std::wstring(path) + L".loaded";
  HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return TRUE;
}

// What an importing library calls, so that the import is real.
extern "C" int PlantedAnswer() { return 42; }
