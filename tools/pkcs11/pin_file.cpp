/*
 * Decides, from a file's POSIX mode or its Windows access list, whether anyone besides its owner
 * may read it. The result is a phrase to put in the refusal message, or empty when the file is
 * private.
 */
#include "tools/pkcs11/pin_file.h"

#include <cstdio>

namespace {

constexpr uint32_t kFileReadData = 0x1;
constexpr uint32_t kGenericAll = 0x10000000;
constexpr uint32_t kGenericRead = 0x80000000;
constexpr char kSystemSid[] = "S-1-5-18";
constexpr char kAdministratorsSid[] = "S-1-5-32-544";

}  // namespace

std::string PosixModeOpenToOthers(uint32_t mode) {
  // 077 keeps the group and others bits: 0100640 & 077 is 040, which is refused, while 0100600
  // gives 0 and so empty.
  if ((mode & 077) == 0) return {};
  char text[16];
  // Masking with 07777 drops the file-type bits but keeps setuid, setgid and sticky, so 0104601
  // prints "mode 4601".
  snprintf(text, sizeof text, "mode %04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string AccessListOpenToOthers(const std::string& ownerSid, bool hasList, const std::vector<AccessEntry>& entries) {
  if (!hasList) return "it has no access list: everybody may read it";
  std::string others;
  for (const AccessEntry& entry : entries) {
    // Skips deny entries, inherit-only entries and entries with no read right. Deny entries are
    // never subtracted from the allows.
    if (!entry.allow || entry.inheritOnly || !(entry.mask & (kFileReadData | kGenericRead | kGenericAll)))
      continue;
    if (entry.sid == ownerSid || entry.sid == kSystemSid || entry.sid == kAdministratorsSid) continue;
    // Lists each SID once, even if several entries name it.
    if (others.find(entry.sid) != std::string::npos) continue;
    others += (others.empty() ? "" : ", ") + entry.sid;
  }
  return others.empty() ? others : "its access list lets " + others + " read it";
}
