/*
 * Helpers for file tests under Wine: deterministic pattern bytes, truncating a file through a host
 * Unix program, writing sparse files with markers, swapping an import-table slot of the test
 * program for a scope, reading a file's identity, and a call log that refuses chosen bits.
 * ScopedImportReplacement finds its slot by walking the main module's import descriptors and puts
 * the saved pointer back on destruction.
 */
#include "tests/support/file_fixtures_win.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include <gtest/gtest.h>

#include "cmnos/scoped_handle_win.h"
#include "tests/support/test_paths_win.h"

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // Seed mixing gives each seed its own starting state. Each byte is the top 8 bits of the state
  // after three shift-and-xor steps, so the same size and seed always give the same bytes.
  uint32_t state = seed * 2654435761u + 0x9E3779B9u;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}


bool TruncateFromOutside(const std::wstring& path, uint64_t size) {
  using UnixFileNameFn = char*(CDECL*)(const wchar_t*);
  // The function is looked up at run time in kernel32, so where it is absent the lookup gives null
  // and this returns false.
  auto unixFileName = reinterpret_cast<UnixFileNameFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixFileName) return false;
  char* unixPath = unixFileName(path.c_str());
  if (!unixPath) return false;
  std::wstring command = L"/usr/bin/truncate -s " + std::to_wstring(size) + L" \"";
  for (const char* c = unixPath; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  command += L'"';
  // The Unix path came from the process heap and is released once it has been copied into the
  // command.
  HeapFree(GetProcessHeap(), 0, unixPath);
  // A Unix program started this way runs detached: no handle to wait on, so
  // watch the size instead.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(L"Z:\\usr\\bin\\truncate", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  if (process.hProcess) CloseHandle(process.hProcess);
  if (process.hThread) CloseHandle(process.hThread);
  // Polls up to 500 times at 10 ms, about 5 s, for the file to reach the requested size.
  for (int attempt = 0; attempt < 500; ++attempt) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) &&
        ((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow) == size)
      return true;
    Sleep(10);
  }
  return false;
}

void WriteSparseFile(const std::wstring& path, uint64_t size, const std::vector<uint64_t>& at,
                     const std::vector<uint8_t>& marker) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD ignored = 0;
  DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  // ok chains every step with &&, so after the first failure the remaining writes are skipped, yet
  // the handle is still closed before the assertion.
  bool ok = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  for (uint64_t offset : at) {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD written = 0;
    ok = ok && SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         WriteFile(file, marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr) &&
         written == marker.size();
  }
  CloseHandle(file);
  ASSERT_TRUE(ok);
}

namespace {

void** FindImportSlot(const char* library, const char* function) {
  auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name;
       ++entry) {
    // Library names compare without regard to case, while function names below compare exactly.
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // Imports by ordinal carry no name, so they are passed over.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

void WriteSlot(void** slot, void* value) {
  DWORD old = 0;
  // The import table may be read-only, so its page is made writable for the store and then given
  // its old protection back.
  VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
  *slot = value;
  VirtualProtect(slot, sizeof(void*), old, &old);
}

}  // namespace

ScopedImportReplacement::ScopedImportReplacement(const char* library, const char* function, void* replacement)
    : slot_(FindImportSlot(library, function)) {
  // When no slot is found, nothing is replaced and the destructor does nothing.
  if (!slot_) return;
  original_ = *slot_;
  WriteSlot(slot_, replacement);
}

ScopedImportReplacement::~ScopedImportReplacement() {
  if (slot_) WriteSlot(slot_, original_);
}

FileIdentity IdentityOf(const std::wstring& path) {
  const ScopedFileHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  FileIdentity identity;
  // The file is opened with attribute access and full sharing, so its identity can be read while
  // others hold it.
  EXPECT_TRUE(QueryFileIdentity(file.get(), &identity)) << testing::PrintToString(path);
  return identity;
}

bool RefusingCallLog::Refuses(unsigned long value) {
  values.push_back(value);
  // Every value is logged. Only values that share a bit with refusedBits set refusal as the last
  // error and return true.
  if (!(value & refusedBits)) return false;
  SetLastError(refusal);
  return true;
}
