// MapAccessMode: the bit set of the map operations, and its translation into
// a page protection and a view access.
#pragma once

#include <windows.h>

#include <cstdint>

using MapAccessMode = uint32_t;

constexpr MapAccessMode kMapRead = 0x1;
constexpr MapAccessMode kMapCopyOnWrite = 0x2;
constexpr MapAccessMode kMapReadWrite = 0x4;
constexpr MapAccessMode kMapExecute = 0x8;         // honoured only with executable mappings
constexpr MapAccessMode kMapUnregistered = 0x10;   // close the mapping once the view exists

struct MapAccess {
  DWORD protection;       // for CreateFileMappingW
  DWORD viewAccess;       // for MapViewOfFile
  DWORD plainProtection;  // the same without execute rights
  DWORD plainViewAccess;
  bool executable;        // protection differs from plainProtection
};

// Combines the protection and access of every access bit given.
MapAccess DeriveMapAccess(MapAccessMode mode, bool executableMappings);
