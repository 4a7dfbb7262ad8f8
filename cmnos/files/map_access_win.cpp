/*
 * Translates a MapAccessMode bit set into CreateFileMappingW protection and MapViewOfFile access
 * by OR-ing one table row per set bit, each row giving a plain and an execute variant.
 */
#include "cmnos/files/map_access_win.h"

namespace {

struct AccessBit {
  MapAccessMode bit;
  DWORD protection;
  DWORD viewAccess;
  DWORD executeProtection;
  DWORD executeViewAccess;
};

constexpr AccessBit kAccessBits[] = {
    {kMapRead, PAGE_READONLY, FILE_MAP_READ, PAGE_EXECUTE_READ, FILE_MAP_READ | FILE_MAP_EXECUTE},
    {kMapCopyOnWrite, PAGE_WRITECOPY, FILE_MAP_COPY, PAGE_EXECUTE_WRITECOPY, FILE_MAP_COPY | FILE_MAP_EXECUTE},
    {kMapReadWrite, PAGE_READWRITE, FILE_MAP_ALL_ACCESS, PAGE_EXECUTE_READWRITE,
     FILE_MAP_ALL_ACCESS | FILE_MAP_EXECUTE},
};

}  // namespace

MapAccess DeriveMapAccess(MapAccessMode mode, bool executableMappings) {
  // Execute rights need both kMapExecute and executableMappings; bits outside the table, such as
  // kMapUnregistered, add nothing.
  const bool execute = (mode & kMapExecute) && executableMappings;
  MapAccess access{};
  for (const AccessBit& entry : kAccessBits) {
    if (!(mode & entry.bit)) continue;
    access.plainProtection |= entry.protection;
    access.plainViewAccess |= entry.viewAccess;
    access.protection |= execute ? entry.executeProtection : entry.protection;
    access.viewAccess |= execute ? entry.executeViewAccess : entry.viewAccess;
  }
  // True only when some execute variant was chosen; mode 0x3, for one, ORs two plain protections
  // and stays false.
  access.executable = access.protection != access.plainProtection;
  return access;
}
