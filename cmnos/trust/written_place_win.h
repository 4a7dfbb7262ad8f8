// Opening the places the elevated program writes to (the setup log, the
// crash log, minidumps), so that neither a link nor a folder that a standard
// user controls can turn one of its writes into a write somewhere else.
// Folder first: a folder held open without delete sharing can be neither
// renamed nor replaced, so the chain judged stays the chain written through.
#pragma once

#include <windows.h>

#include <string>

#include "cmnos/scoped_handle_win.h"
#include "cmnos/trust/place_rule.h"

// A folder held open and judged as a place written to.
class HeldFolder {
 public:
  // `path` is a full path; a trailing backslash is allowed.
  explicit HeldFolder(const std::wstring& path);

  bool IsTrusted() const { return fault_ == PlaceFault::kTrusted; }
  PlaceFault Fault() const { return fault_; }
  // The error of the open when the folder could not be opened (fault kUnknown).
  DWORD OpenError() const { return openError_; }

 private:
  ScopedFileHandle handle_;
  PlaceFault fault_ = PlaceFault::kUnknown;
  DWORD openError_ = ERROR_SUCCESS;
};

struct WrittenFile {
  ScopedFileHandle file;       // valid only when the place is trusted
  PlaceFault fault = PlaceFault::kUnknown;
  DWORD openError = ERROR_SUCCESS;  // why no file could be opened (fault kUnknown)
  bool created = false;        // made by this open
};

enum class CreateMode { kOpenOrCreate, kCreateNew };

// Opens the file at `path`, which lies in a folder held and trusted, without
// following a link: an existing file is opened as it is (never with
// kCreateNew), a missing one is created new with `security` (null: inherited).
// The handle also has READ_CONTROL and FILE_READ_ATTRIBUTES. When the file is
// not a trusted place its handle is closed before anything was written.
WrittenFile OpenWrittenFile(const std::wstring& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            CreateMode mode);

// GetFullPathNameW's answer; the path itself when the system gives none.
std::wstring FullPathOf(const wchar_t* path);
// The folder part of a full path: everything before the last backslash, a
// drive's root with its backslash; empty when there is none.
std::wstring FolderHolding(const std::wstring& path);

// The account the process runs as, read once.
const std::string& TrustedProcessUser();
