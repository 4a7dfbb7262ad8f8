// Finds the debugging library. It is loaded before any signature check, so
// only folders that administrators alone can write to are candidates: the
// product's program folder (named under HKLM), and only when it and the
// library in it are trusted places, else the system folder. Never the
// current directory, never the program's own folder (an installer may run it
// from a temp folder anybody can write to), never a bare name left to the
// search path.
#include <windows.h>

#include <string>
#include <vector>

#include "cmnos/library_load_win.h"
#include "cmnos/scoped_handle_win.h"
#include "cmnos/trust/loaded_place_win.h"
#include "features/crashreport/src/crashguard/crash_state_win.h"
#include "features/crashreport/src/crashguard/crash_text_win.h"

namespace {

constexpr wchar_t kProductKey[] = L"Software\\Tarvo Software\\Tarvo";
constexpr DWORD kProductStringChars = 260;

std::wstring systemFolder() {
  const SystemDirectoryFn systemDirectory = crashGuard().seams.systemDirectory;
  const UINT needed = systemDirectory(nullptr, 0);
  if (needed == 0) return std::wstring();
  std::vector<wchar_t> buffer(needed);
  const UINT length = systemDirectory(buffer.data(), needed);
  if (length == 0 || length >= needed) return std::wstring();
  return std::wstring(buffer.data(), length);
}

// A system without the loader's search flags gets no debugging library, and
// so no filter: a crash report is not worth a DLL search that planted code
// could answer.
HMODULE loadFromFolder(const std::wstring& folder) {
  if (folder.empty()) return nullptr;
  return LoadLibraryFromItsFolder(dbgHelpPathIn(folder).c_str());
}

// The program folder's copy, held unwritable from the judgement to the load
// and loaded by the path judged; null when it or its folder is not trusted.
HMODULE loadFromProgramFolder(const std::wstring& folder) {
  if (folder.empty()) return nullptr;
  const ScopedFileHandle file(CreateFileW(dbgHelpPathIn(folder).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return nullptr;
  const LoadedPlace place = JudgeLoadedFile(file.get());
  return place.IsTrusted() ? LoadLibraryFromItsFolder(place.finalPath.c_str()) : nullptr;
}

}  // namespace

uint32_t readProductString(const wchar_t* valueName, std::wstring& text) {
  text.clear();
  HKEY rawKey = nullptr;
  const LONG openStatus = RegOpenKeyW(HKEY_LOCAL_MACHINE, kProductKey, &rawKey);
  if (openStatus != ERROR_SUCCESS) return static_cast<uint32_t>(openStatus);
  ScopedRegistryKey key(rawKey);
  wchar_t buffer[kProductStringChars] = {};
  DWORD type = REG_NONE;
  DWORD size = sizeof(buffer);
  const LONG status = RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  return productStringFromQuery(status, type, buffer, size, sizeof(buffer), text);
}

HMODULE loadDbgHelp() {
  std::wstring programFolder;
  // An empty text names no folder: loading the bare name would search the
  // current directory and the PATH.
  if (readProductString(L"ProgramFolder", programFolder) == ERROR_SUCCESS)
    if (HMODULE module = loadFromProgramFolder(programFolder)) return module;
  return loadFromFolder(systemFolder());
}
