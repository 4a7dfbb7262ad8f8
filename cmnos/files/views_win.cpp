/*
 * Keeps a process-wide registry, guarded by g_cmnos.viewLock, from each mapped view's base address
 * to its file-mapping handle. MapFile creates a mapping and first view and registers the handle
 * unless kMapUnregistered closes it; RemapView maps another view of a registered mapping, moving
 * the entry or, with duplicate, registering a duplicated handle; UnmapView drops the entry, closes
 * the handle and unmaps. Unregistered views have no entry, so RemapView and UnmapView refuse them.
 */
#include "cmnos/files/views_win.h"

#include <new>

#include "cmnos/cmnos_state_win.h"
#include "cmnos/files/scoped_view_win.h"
#include "cmnos/scoped_handle_win.h"

namespace {

class ViewLock {
 public:
  ViewLock() { EnterCriticalSection(g_cmnos.viewLock); }
  ~ViewLock() { LeaveCriticalSection(g_cmnos.viewLock); }
  ViewLock(const ViewLock&) = delete;
  ViewLock& operator=(const ViewLock&) = delete;
};

uintptr_t Key(const void* base) { return reinterpret_cast<uintptr_t>(base); }

// Registers newBase; when `replaced` is given, removes it in the same locked
// step so that the mapping handle is never without an entry.
bool RegisterReplacing(void* newBase, HANDLE mapping, void* replaced) {
  ViewLock lock;
  // Insertion can throw bad_alloc; failing here returns before anything is erased, so the replaced
  // entry survives.
  try {
    (*g_cmnos.viewRegistry)[Key(newBase)] = mapping;
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (replaced) g_cmnos.viewRegistry->erase(Key(replaced));
  return true;
}

bool LookUp(void* base, HANDLE* mapping) {
  ViewLock lock;
  auto found = g_cmnos.viewRegistry->find(Key(base));
  if (found == g_cmnos.viewRegistry->end()) return false;
  *mapping = found->second;
  return true;
}

bool Remove(void* base, HANDLE* mapping) {
  ViewLock lock;
  auto found = g_cmnos.viewRegistry->find(Key(base));
  if (found == g_cmnos.viewRegistry->end()) return false;
  *mapping = found->second;
  g_cmnos.viewRegistry->erase(found);
  return true;
}

void* MapRange(HANDLE mapping, DWORD access, uint64_t offset, uint32_t length) {
  // The 64-bit offset splits into high and low DWORDs; 0x100000010 gives 1 and 0x10.
  return MapViewOfFile(mapping, access, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset), length);
}

}  // namespace

CmnStatus MapFile(MapAccessMode mode, FileHandleRecord* record, void** base, uint32_t length, uint64_t offset) {
  if (mode == 0 || !base) return ERROR_INVALID_PARAMETER;
  const MapAccess access = DeriveMapAccess(mode, g_cmnos.facts.executableMappings);
  // Without a record the source is INVALID_HANDLE_VALUE, which makes CreateFileMappingW back the
  // mapping with the paging file.
  const HANDLE source = record ? record->handle : INVALID_HANDLE_VALUE;
  const uint64_t fileSize = record ? FileGetSize(record) : 0;
  // Such mappings and empty files need an explicit size, so length is passed; otherwise 0 sizes
  // the mapping to the file.
  const DWORD maximumLow = (source == INVALID_HANDLE_VALUE || fileSize == 0) ? length : 0;

  DWORD viewAccess = access.viewAccess;
  ScopedKernelHandle mapping(
      CreateFileMappingW(source, &g_cmnos.mappingSecurity, access.protection, 0, maximumLow, nullptr));
  // Systems before class 13 may refuse executable protections outright.
  if (!mapping.is_valid() && access.executable && GetLastError() == ERROR_INVALID_PARAMETER &&
      g_cmnos.facts.osVersionClass < 13) {
    mapping.reset(CreateFileMappingW(source, &g_cmnos.mappingSecurity, access.plainProtection, 0, maximumLow,
                                     nullptr));
    viewAccess = access.plainViewAccess;
  }
  if (!mapping.is_valid()) return GetLastError();

  // A zero length maps the whole file, capped at 0xFFFFFFFF bytes since the view length is 32
  // bits.
  const uint32_t count = length != 0 ? length : (fileSize > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(fileSize));
  ScopedView view(MapRange(mapping.get(), viewAccess, offset, count));
  if (!view.is_valid()) return GetLastError();

  if (mode & kMapUnregistered) {
    // The unregistered mapping's handle closes now, as soon as the view exists.
    mapping.reset();
  } else if (!RegisterReplacing(view.get(), mapping.get(), nullptr)) {
    *base = nullptr;
    // view and mapping go out of scope here and release both.
    return ERROR_NOT_ENOUGH_MEMORY;
  } else {
    // The registry now owns the handle; UnmapView closes it.
    mapping.release();
  }
  *base = view.release();
  return 0;
}

CmnStatus RemapView(void* base, MapAccessMode mode, void** newBase, uint32_t length, uint64_t offset,
                    bool duplicate) {
  if (!base || !newBase) return ERROR_INVALID_PARAMETER;
  HANDLE registered = nullptr;
  if (!LookUp(base, &registered)) return ERROR_INVALID_PARAMETER;

  // Only a duplicated handle is ours to close on failure; the registered one
  // still belongs to the old view.
  ScopedKernelHandle duplicated;
  HANDLE mapping = registered;
  if (duplicate) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), registered, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
      return GetLastError();
    duplicated.reset(copy);
    mapping = copy;
  }

  // kMapUnregistered is stripped because the new view is always registered.
  const MapAccess access = DeriveMapAccess(mode & ~kMapUnregistered, g_cmnos.facts.executableMappings);
  // length is passed as given, with no file-size fallback as in MapFile.
  ScopedView view(MapRange(mapping, access.viewAccess, offset, length));
  if (!view.is_valid()) return GetLastError();

  // The new view is registered before the old one goes, so a failure leaves
  // the caller's old view mapped and registered.
  if (!RegisterReplacing(view.get(), mapping, duplicate ? nullptr : base)) return ERROR_NOT_ENOUGH_MEMORY;
  // On success the duplicate belongs to the registry entry of the new view.
  duplicated.release();
  // The old view is unmapped only after its entry was removed; its handle now serves the new view.
  if (!duplicate) UnmapViewOfFile(base);
  *newBase = view.release();
  return 0;
}

CmnStatus UnmapView(void* base) {
  if (!base) return ERROR_INVALID_PARAMETER;
  HANDLE mapping = nullptr;
  if (!Remove(base, &mapping)) return ERROR_INVALID_PARAMETER;
  // Each entry holds its own handle, moved or duplicated, so removing it leaves this call the only
  // one to close it.
  CloseHandle(mapping);
  UnmapViewOfFile(base);
  return 0;
}
