// Mapped views of files, kept in the library's ViewRegistry (base address ->
// mapping handle) under the view lock. Usable only while the library is
// initialised (cmnisInit).
#pragma once

#include <cstdint>

#include "cmnos/files/file_io_win.h"
#include "cmnos/files/map_access_win.h"
#include "cmnos/status_win.h"

// Creates a mapping of the record's file (a page-file section without a
// record) and one view of `length` bytes at `offset` (length 0: the file's
// size). 87 for mode 0 or null out; 8 when the view cannot be registered;
// otherwise the failing system call's error.
CmnStatus MapFile(MapAccessMode mode, FileHandleRecord* record, void** base, uint32_t length, uint64_t offset);

// Maps another range of the mapping registered for `base`. Without
// `duplicate` the old view is unmapped once the new one is registered; with
// it, the new view gets a handle of its own and the old view stays. 87 for a
// null or unknown base or null out; 8 when the new view cannot be registered
// (*newBase and the old view are then left as they were).
CmnStatus RemapView(void* base, MapAccessMode mode, void** newBase, uint32_t length, uint64_t offset,
                    bool duplicate);

// Unmaps a registered view and closes its mapping; 87 for null or unknown.
CmnStatus UnmapView(void* base);
