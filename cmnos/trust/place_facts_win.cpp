#include "cmnos/trust/place_facts_win.h"

#include <vector>

#include "cmnos/files/final_path_win.h"
#include "cmnos/scoped_handle_win.h"

namespace {

std::string SidTextOf(PSID sid) {
  if (!sid || !IsValidSid(sid)) return std::string();
  return SidText(static_cast<const uint8_t*>(sid), GetLengthSid(sid));
}

// Allowed and denied entries, plain or with a condition; any other kind in
// a DACL is not understood, and the place is then not trusted.
bool ReadEntry(const ACE_HEADER* header, AccessEntry* entry) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      entry->allow = true;
      break;
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      entry->allow = false;
      break;
    default:
      return false;
  }
  // The four kinds share one layout: header, mask, then the SID.
  const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
  entry->inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
  entry->mask = ace->Mask;
  entry->sid = SidTextOf(const_cast<DWORD*>(&ace->SidStart));
  return !entry->sid.empty();
}

}  // namespace

bool ReadDescriptorFacts(PSECURITY_DESCRIPTOR descriptor, PlaceFacts* facts) {
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted)) return false;
  facts->owner = SidTextOf(owner);
  BOOL present = FALSE;
  BOOL daclDefaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted)) return false;
  facts->hasDacl = present && dacl;
  facts->dacl.clear();
  if (!facts->hasDacl) return true;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    AccessEntry entry;
    if (!GetAce(dacl, i, &ace) || !ReadEntry(static_cast<const ACE_HEADER*>(ace), &entry)) return false;
    facts->dacl.push_back(entry);
  }
  return true;
}

PlaceFacts ReadPlaceFacts(HANDLE handle, const std::wstring& path) {
  PlaceFacts facts;
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(handle, &information)) return facts;
  facts.folder = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  facts.linkCount = information.nNumberOfLinks;
  const DWORD pathAttributes = GetFileAttributesW(path.c_str());
  facts.reparsePoint = ((information.dwFileAttributes | (pathAttributes == INVALID_FILE_ATTRIBUTES ? 0 : pathAttributes)) &
                        FILE_ATTRIBUTE_REPARSE_POINT) != 0;

  const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  GetKernelObjectSecurity(handle, wanted, nullptr, 0, &needed);
  if (needed == 0) return facts;
  std::vector<uint8_t> descriptor(needed);
  if (!GetKernelObjectSecurity(handle, wanted, descriptor.data(), needed, &needed)) return facts;
  if (!ReadDescriptorFacts(descriptor.data(), &facts)) return facts;

  facts.finalPath = QueryPrefixedFinalPath(handle);
  facts.known = !facts.finalPath.empty();
  return facts;
}

std::string ProcessUserSid() {
  HANDLE rawToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return std::string();
  const ScopedKernelHandle token(rawToken);
  DWORD needed = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
  if (needed == 0) return std::string();
  std::vector<uint8_t> buffer(needed);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed)) return std::string();
  return SidTextOf(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

PlaceFactsSeam& placeFactsSeam() {
  static PlaceFactsSeam seam;
  return seam;
}
