#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "tools/pkcs11/pin_file.h"

namespace {

struct Handle {
  HANDLE value;
  ~Handle() {
    if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

struct LocalMemory {
  void* value = nullptr;
  ~LocalMemory() { LocalFree(value); }
};

std::string SidText(PSID sid) {
  LocalMemory text;
  wchar_t* wide = nullptr;
  if (!ConvertSidToStringSidW(sid, &wide)) return "an unreadable SID";
  text.value = wide;
  std::string out;
  for (const wchar_t* c = wide; *c; ++c) out += static_cast<char>(*c);  // SIDs are ASCII
  return out;
}

// Who else may read the open file; empty when nobody. An access list that
// cannot be read counts as open.
std::string OthersWhoMayRead(HANDLE file) {
  PSID owner = nullptr;
  PACL list = nullptr;
  LocalMemory descriptor;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &list, nullptr, &raw) != ERROR_SUCCESS)
    return "its access list cannot be read";
  descriptor.value = raw;
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; list && i < list->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(list, i, reinterpret_cast<void**>(&header))) continue;
    AccessEntry entry{header->AceType, header->AceFlags, 0, {}};
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      entry.mask = allowed->Mask;
      entry.sid = SidText(&allowed->SidStart);
    }
    entries.push_back(entry);
  }
  return AccessListOpenToOthers(owner ? SidText(owner) : std::string(), list != nullptr, entries);
}

}  // namespace

PinFileResult ReadPinFile(const std::wstring& path, SecretBytes* pin, std::string* others) {
  const Handle file{CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (file.value == INVALID_HANDLE_VALUE) return PinFileResult::kCannotRead;
  *others = OthersWhoMayRead(file.value);
  if (!others->empty()) return PinFileResult::kOpenToOthers;
  DWORD length = 0;
  if (!ReadFile(file.value, pin->buffer(), SecretBytes::kCapacity, &length, nullptr)) {
    pin->Wipe();
    return PinFileResult::kCannotRead;
  }
  pin->Resize(length);
  pin->KeepFirstLine();
  return PinFileResult::kRead;
}
