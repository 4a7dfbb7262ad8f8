// Judging a file the program is about to load (the library it registers,
// the debugging library): code runs elevated from it, so the file and the
// folder that holds it must be places only administrators can change. A link
// on the way is no fault here: what is judged, and then loaded, is the file
// the link led to and the folder that holds it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "cmnos/trust/written_place_win.h"

struct LoadedPlace {
  PlaceFault fault = PlaceFault::kUnknown;
  std::wstring finalPath;   // the file's path with every link resolved ("\\?\" form)
  std::wstring blamed;      // the file or folder that failed; empty when trusted
  // The folder named by the final path, held from the judgement until the
  // caller is done loading: it can then be neither renamed nor replaced.
  std::unique_ptr<HeldFolder> folder;

  bool IsTrusted() const { return fault == PlaceFault::kTrusted; }
};

// `file` is open with READ_CONTROL and FILE_READ_ATTRIBUTES and, so that its
// bytes cannot change before the load, without write or delete sharing.
LoadedPlace JudgeLoadedFile(HANDLE file);
