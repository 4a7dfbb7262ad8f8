// What the system says about an open file or folder, for the trust rule of
// place_rule.h. Everything is read through handles (attributes, link count,
// owner, DACL, final path), so the answers describe the object the program
// holds, not whatever a path names a moment later.
#pragma once

#include <windows.h>

#include <string>

#include "cmnos/trust/place_rule.h"

// Owner and DACL of a security descriptor; false when it cannot be read.
bool ReadDescriptorFacts(PSECURITY_DESCRIPTOR descriptor, PlaceFacts* facts);

// The facts of the object behind `handle` (opened with READ_CONTROL and
// FILE_READ_ATTRIBUTES). `path` is the path that opened it: a link to a
// folder shows only in the path's own attributes, since the open follows it.
// facts->known is false when any of them could not be read. Only kernel32
// and advapi32 calls that load nothing: the crash guard asks too.
PlaceFacts ReadPlaceFacts(HANDLE handle, const std::wstring& path);

// The SID text of the account the process runs as; empty when the token
// cannot be read.
std::string ProcessUserSid();

// The tests' stand-ins for what Wine cannot show (other owners, deny
// entries): every judgement of a handle asks through here.
struct PlaceFactsSeam {
  PlaceFacts (*read)(HANDLE handle, const std::wstring& path) = ReadPlaceFacts;
};
PlaceFactsSeam& placeFactsSeam();
