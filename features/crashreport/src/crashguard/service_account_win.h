// Whether the process runs as one of the NT authority's service accounts.
#pragma once

#include <windows.h>

// True when sid is LocalSystem (S-1-5-18), LocalService (S-1-5-19) or
// NetworkService (S-1-5-20); false also when a SID cannot be built.
bool isServiceAccountSid(PSID sid);

// Reads the user of the process token into a 76-byte buffer and asks
// `matches` about its SID; false when the token cannot be read.
bool processUserMatches(bool (*matches)(PSID user));
