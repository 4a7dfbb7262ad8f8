/*
 * Under Windows, opens the PIN file, refuses it when its owner and access list let others read it
 * or cannot be read, and then reads it straight into SecretBytes.
 */
#include <windows.h>

#include "cmnos/scoped_handle_win.h"
#include "cmnos/trust/place_facts_win.h"
#include "tools/pkcs11/pin_file.h"

namespace {

// Who else may read the open file; empty when nobody. An access list that
// cannot be read counts as open.
std::string OthersWhoMayRead(HANDLE file, const std::wstring& path) {
  const PlaceFacts facts = ReadPlaceFacts(file, path);
  // Missing facts are treated as open to others, so ReadPinFile returns kOpenToOthers instead of
  // reading.
  if (!facts.known) return "its access list cannot be read";
  return AccessListOpenToOthers(facts.owner, facts.hasDacl, facts.dacl);
}

}  // namespace

PinFileResult ReadPinFile(const std::wstring& path, SecretBytes* pin, std::string* others) {
  // READ_CONTROL lets the owner and access list be read through this same handle. FILE_SHARE_READ
  // keeps writers out while the file is open.
  const ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_valid()) return PinFileResult::kCannotRead;
  *others = OthersWhoMayRead(file.get(), path);
  if (!others->empty()) return PinFileResult::kOpenToOthers;
  DWORD length = 0;
  // A single ReadFile of up to kCapacity bytes. A short read is taken as all there is.
  if (!ReadFile(file.get(), pin->buffer(), SecretBytes::kCapacity, &length, nullptr)) {
    pin->Wipe();
    return PinFileResult::kCannotRead;
  }
  pin->Resize(length);
  pin->KeepFirstLine();
  return PinFileResult::kRead;
}
