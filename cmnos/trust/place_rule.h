// When a file or folder is a place the elevated program may write to or load
// from: only administrators (and the program's own account) can change it,
// and no link leads the program somewhere else. Pure: a decision over what
// the system reports about the place, so that every case can be built from
// descriptors in a table test. place_facts_win.h asks the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One access-control entry as the system reports it.
struct AccessEntry {
  bool allow = true;         // a deny entry only takes rights away
  bool inheritOnly = false;  // applies to children made later, not to the place
  std::string sid;           // "S-1-5-32-544"
  uint32_t mask = 0;
};

// What the system says about one file or folder.
struct PlaceFacts {
  bool known = false;          // false: the system could not report the place
  bool reparsePoint = false;   // the place itself is a junction or a link
  bool folder = false;
  uint32_t linkCount = 1;      // names the file has; not looked at for folders
  std::string owner;           // SID text; empty when the descriptor has none
  bool hasDacl = false;        // false: a null DACL, which lets everyone do everything
  std::vector<AccessEntry> dacl;
  std::wstring finalPath;      // the path the system resolved the handle to
};

// Why a place is not trusted; kTrusted when it is.
enum class PlaceFault {
  kTrusted,
  kUnknown,            // the system did not report owner, DACL or path
  kLeadsElsewhere,     // a junction or link on the way: the final path is another place
  kReparsePoint,       // the place is itself a junction or link
  kSeveralLinks,       // a file with another name somewhere else
  kForeignOwner,       // owned by someone other than the trusted accounts
  kWritableByOthers,   // someone else may write, delete or change its permissions
};

// The accounts that may own and change a trusted place: SYSTEM,
// Administrators, TrustedInstaller, and the account the process runs as.
bool IsTrustedSid(const std::string& sid, const std::string& processUser);

// The rights that let their holder change a place or what it holds: write,
// append, add files or folders, delete (itself or its entries), change the
// DACL or the owner, and the generic rights that include any of them.
constexpr uint32_t kChangingRights = 0x00000002u |  // FILE_WRITE_DATA / FILE_ADD_FILE
                                     0x00000004u |  // FILE_APPEND_DATA / FILE_ADD_SUBDIRECTORY
                                     0x00000040u |  // FILE_DELETE_CHILD
                                     0x00010000u |  // DELETE
                                     0x00040000u |  // WRITE_DAC
                                     0x00080000u |  // WRITE_OWNER
                                     0x10000000u |  // GENERIC_ALL
                                     0x40000000u;   // GENERIC_WRITE

// Owner, DACL, link count and the reparse flag. The path is judged apart,
// since a place written to and a place loaded from treat links differently.
PlaceFault JudgePlace(const PlaceFacts& facts, const std::string& processUser);

// A place written to: the handle's final path must name the place asked for.
// Differences of case and of the "\\?\" prefix do not count, and neither does
// a short (8.3) name in the request: `askedLong` is its long form (empty when
// the system had none).
bool NamesSamePlace(const std::wstring& asked, const std::wstring& askedLong, const std::wstring& finalPath);

// A place written to: JudgePlace and the path.
PlaceFault JudgeWrittenPlace(const PlaceFacts& facts, const std::wstring& asked, const std::wstring& askedLong,
                             const std::string& processUser);

// "S-1-5-18" from a SID's bytes (revision, count, 6-byte authority,
// little-endian sub-authorities); empty when the bytes are not a SID.
std::string SidText(const uint8_t* bytes, size_t size);

// A few words for a log line: "is reached through a link", ...
const wchar_t* PlaceFaultText(PlaceFault fault);
