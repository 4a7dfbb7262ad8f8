// A token's PIN file, read the way ssh reads a private key: refused when other
// users than its owner may read it, read without a stdio buffer straight into
// the SecretBytes that wipes it. The decisions are pure; pin_file_posix.cpp
// and pin_file_win.cpp ask the system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cmnos/trust/place_rule.h"
#include "tools/pkcs11/secret_bytes.h"

enum class PinFileResult {
  kRead,         // *pin holds the file's first line
  kCannotRead,   // missing, unreadable, not a file
  kOpenToOthers  // *others says who else may read it
};

// Reads the first line of the file at `path` into *pin.
PinFileResult ReadPinFile(const std::wstring& path, SecretBytes* pin, std::string* others);

// A POSIX mode that lets the group or others in at all (as ssh refuses a
// key): the mode as text ("mode 0644"), or empty for a private file.
std::string PosixModeOpenToOthers(uint32_t mode);

// The SIDs other than the owner, SYSTEM and Administrators that the entries
// let read the file (FILE_READ_DATA, GENERIC_READ or GENERIC_ALL), as
// "its access list lets S-1-1-0 read it", or empty when there are none.
// A missing list lets everybody in.
std::string AccessListOpenToOthers(const std::string& ownerSid, bool hasList, const std::vector<AccessEntry>& entries);
