#include "cmnos/files/file_identity_win.h"

namespace {

// FILE_ID_INFO and its class, which the headers declare for Windows 8 and
// later builds only; this build also runs on Windows 7, which refuses the
// class with an error.
struct FileIdInformation {
  ULONGLONG volumeSerialNumber;
  BYTE fileId[16];
};
constexpr FILE_INFO_BY_HANDLE_CLASS kFileIdInfoClass = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);

}  // namespace

bool QueryFileIdentity(HANDLE file, FileIdentity* identity) {
  if (!identity || file == INVALID_HANDLE_VALUE || !file) return false;
  FileIdentity found;
  FileIdInformation extended = {};
  if (GetFileInformationByHandleEx(file, kFileIdInfoClass, &extended, sizeof extended)) {
    found.extended = true;
    found.volumeSerial = extended.volumeSerialNumber;
    std::memcpy(found.fileId, extended.fileId, sizeof found.fileId);
  } else {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info)) return false;
    found.volumeSerial = info.dwVolumeSerialNumber;
    const uint64_t index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    std::memcpy(found.fileId, &index, sizeof index);
  }
  *identity = found;
  return true;
}

bool IsSameFile(HANDLE file, const FileIdentity& expected) {
  FileIdentity actual;
  return QueryFileIdentity(file, &actual) && actual == expected;
}
