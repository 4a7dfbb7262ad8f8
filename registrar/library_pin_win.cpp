#include "registrar/library_pin_win.h"

#include "cmnos/files/final_path_win.h"

LibraryPin::LibraryPin(const wchar_t* path)
    : file_(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr)) {
  held_ = QueryFileIdentity(file_.get(), &identity_);
}

bool LibraryPin::IsNamedBy(const wchar_t* path) const {
  // Attribute access only: no data access, so the pin's sharing does not
  // stand in the way.
  const ScopedFileHandle probe(CreateFileW(path, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return held_ && IsSameFile(probe.get(), identity_);
}

std::wstring LibraryPin::ResolvedPath() const { return held_ ? QueryFinalPath(file_.get()) : std::wstring(); }
