// The library file held open, with read sharing only, from before its
// signature is checked until it is unloaded: while held it can be neither
// written, renamed nor deleted. The pin also names the file by identity, so
// that every later open by path can be checked against it, and by its path
// with every link resolved, which is what the loader is given.
#pragma once

#include <windows.h>

#include <string>

#include "cmnos/files/file_identity_win.h"
#include "cmnos/scoped_handle_win.h"

class LibraryPin {
 public:
  explicit LibraryPin(const wchar_t* path);

  // False when the file could not be opened or its identity read.
  bool IsHeld() const { return held_; }
  const FileIdentity& Identity() const { return identity_; }
  // The held file, open for reading (its descriptor and attributes too).
  HANDLE Handle() const { return file_.get(); }
  // True when an open of `path` made now reaches the pinned file.
  bool IsNamedBy(const wchar_t* path) const;
  // The pinned file's path with every link resolved, in its ordinary form
  // where that names the same file; empty when the system cannot report it.
  std::wstring ResolvedPath() const;

 private:
  ScopedFileHandle file_;
  FileIdentity identity_;
  bool held_ = false;
};
