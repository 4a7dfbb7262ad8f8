// Which file an open handle reaches, whatever path opened it: the volume's
// serial number and the file's index on that volume. Two opens of the same
// path that pass through a re-pointed link give different identities.
#pragma once

#include <windows.h>

#include <cstdint>

struct FileIdentity {
  uint32_t volumeSerial = 0;
  uint64_t fileIndex = 0;
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volumeSerial == b.volumeSerial && a.fileIndex == b.fileIndex;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

// False when the handle is invalid or the system cannot report the file's
// information; *identity is then left unchanged.
bool QueryFileIdentity(HANDLE file, FileIdentity* identity);

// True only when the handle's identity can be read and equals `expected`.
bool IsSameFile(HANDLE file, const FileIdentity& expected);
