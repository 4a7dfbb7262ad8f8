/*
 * Identifies the file behind a handle by its volume serial and a 64-bit index joined from
 * GetFileInformationByHandle's two halves. IsSameFile treats a failed query as a different file.
 */
#include "cmnos/files/file_identity.h"

bool QueryFileIdentity(HANDLE file, FileIdentity* identity) {
  if (!identity || file == INVALID_HANDLE_VALUE || !file) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return false;
  identity->volumeSerial = info.dwVolumeSerialNumber;
  identity->fileIndex = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return true;
}

bool IsSameFile(HANDLE file, const FileIdentity& expected) {
  FileIdentity actual;
  return QueryFileIdentity(file, &actual) && actual == expected;
}
