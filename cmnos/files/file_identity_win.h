// Which file an open handle reaches, whatever path opened it: the volume's
// serial number and the file's id on that volume. Two opens of the same path
// that pass through a re-pointed link give different identities.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>

struct FileIdentity {
  // The 128-bit id and 64-bit serial where the system reports them (Windows 8
  // and later): ReFS ids do not fit the older 64-bit index, which may then
  // name two files alike. Otherwise the 64-bit index and 32-bit serial.
  bool extended = false;
  uint64_t volumeSerial = 0;
  uint8_t fileId[16] = {};
};

inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.extended == b.extended && a.volumeSerial == b.volumeSerial &&
         std::memcmp(a.fileId, b.fileId, sizeof a.fileId) == 0;
}
inline bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }

// False when the handle is invalid or the system cannot report the file's
// information; *identity is then left unchanged.
bool QueryFileIdentity(HANDLE file, FileIdentity* identity);

// True only when the handle's identity can be read and equals `expected`.
bool IsSameFile(HANDLE file, const FileIdentity& expected);
