#include "cmnos/trust/place_rule.h"

#include <cwctype>

namespace {

constexpr char kLocalSystem[] = "S-1-5-18";
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kTrustedInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

std::wstring WithoutLongPrefix(const std::wstring& path) {
  static const std::wstring kUnc = L"\\\\?\\UNC\\";
  static const std::wstring kLong = L"\\\\?\\";
  if (path.compare(0, kUnc.size(), kUnc) == 0) return L"\\\\" + path.substr(kUnc.size());
  if (path.compare(0, kLong.size(), kLong) == 0) return path.substr(kLong.size());
  return path;
}

// File names compare without regard to case, as the file system does.
bool EqualPaths(const std::wstring& a, const std::wstring& b) {
  const std::wstring left = WithoutLongPrefix(a);
  const std::wstring right = WithoutLongPrefix(b);
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i)
    if (std::towupper(left[i]) != std::towupper(right[i])) return false;
  return true;
}

bool GivesChangingRights(const AccessEntry& entry, const std::string& processUser) {
  // An entry for children made later says nothing about the place; a deny
  // entry is not relied on, it neither trusts nor distrusts.
  if (!entry.allow || entry.inheritOnly) return false;
  return (entry.mask & kChangingRights) != 0 && !IsTrustedSid(entry.sid, processUser);
}

}  // namespace

bool IsTrustedSid(const std::string& sid, const std::string& processUser) {
  if (sid.empty()) return false;
  return sid == kLocalSystem || sid == kAdministrators || sid == kTrustedInstaller || sid == processUser;
}

PlaceFault JudgePlace(const PlaceFacts& facts, const std::string& processUser) {
  if (!facts.known) return PlaceFault::kUnknown;
  if (facts.reparsePoint) return PlaceFault::kReparsePoint;
  if (!facts.folder && facts.linkCount != 1) return PlaceFault::kSeveralLinks;
  if (!IsTrustedSid(facts.owner, processUser)) return PlaceFault::kForeignOwner;
  if (!facts.hasDacl) return PlaceFault::kWritableByOthers;
  for (const AccessEntry& entry : facts.dacl)
    if (GivesChangingRights(entry, processUser)) return PlaceFault::kWritableByOthers;
  return PlaceFault::kTrusted;
}

bool NamesSamePlace(const std::wstring& asked, const std::wstring& askedLong, const std::wstring& finalPath) {
  if (finalPath.empty()) return false;
  return EqualPaths(asked, finalPath) || (!askedLong.empty() && EqualPaths(askedLong, finalPath));
}

PlaceFault JudgeWrittenPlace(const PlaceFacts& facts, const std::wstring& asked, const std::wstring& askedLong,
                             const std::string& processUser) {
  const PlaceFault fault = JudgePlace(facts, processUser);
  if (fault != PlaceFault::kTrusted) return fault;
  return NamesSamePlace(asked, askedLong, facts.finalPath) ? PlaceFault::kTrusted : PlaceFault::kLeadsElsewhere;
}

std::string SidText(const uint8_t* bytes, size_t size) {
  // Revision 1, a count of at most 15 sub-authorities, then the 48-bit
  // authority big-endian and the sub-authorities little-endian.
  if (!bytes || size < 8 || bytes[0] != 1 || bytes[1] > 15) return std::string();
  const size_t count = bytes[1];
  if (size < 8 + 4 * count) return std::string();
  uint64_t authority = 0;
  for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
  std::string text = "S-1-" + std::to_string(authority);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* part = bytes + 8 + 4 * i;
    const uint32_t value = part[0] | (part[1] << 8) | (part[2] << 16) | (static_cast<uint32_t>(part[3]) << 24);
    text += "-" + std::to_string(value);
  }
  return text;
}

const wchar_t* PlaceFaultText(PlaceFault fault) {
  switch (fault) {
    case PlaceFault::kTrusted: return L"can be trusted";
    case PlaceFault::kUnknown: return L"could not be examined";
    case PlaceFault::kLeadsElsewhere: return L"is reached through a link";
    case PlaceFault::kReparsePoint: return L"is a link";
    case PlaceFault::kSeveralLinks: return L"has more than one name";
    case PlaceFault::kForeignOwner: return L"is owned by someone other than an administrator";
    case PlaceFault::kWritableByOthers: return L"can be changed by users other than administrators";
  }
  return L"could not be examined";
}
