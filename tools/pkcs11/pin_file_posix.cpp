/*
 * Under POSIX, opens the PIN file, refuses anything that is not a regular file or whose mode lets
 * group or others in, and reads it in a loop straight into SecretBytes.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/pkcs11/pin_file.h"
#include "tools/signing/open_file.h"

PinFileResult ReadPinFile(const std::wstring& path, SecretBytes* pin, std::string* others) {
  const int file = open(PosixPathBytes(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return PinFileResult::kCannotRead;
  struct stat status;
  PinFileResult result = PinFileResult::kCannotRead;
  // A failed fstat or a file that is not regular (a directory or a FIFO) leaves kCannotRead, so
  // nothing is read from it.
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode)) {
    *others = PosixModeOpenToOthers(status.st_mode);
    result = others->empty() ? PinFileResult::kRead : PinFileResult::kOpenToOthers;
  }
  size_t length = 0;
  // The loop reads until end of file or until kCapacity bytes are in, retrying on EINTR. Bytes
  // past kCapacity are never read.
  while (result == PinFileResult::kRead && length < SecretBytes::kCapacity) {
    const ssize_t got = read(file, pin->buffer() + length, SecretBytes::kCapacity - length);
    if (got == 0) break;
    if (got < 0 && errno != EINTR) result = PinFileResult::kCannotRead;
    else if (got < 0) continue;
    else length += static_cast<size_t>(got);
  }
  close(file);
  pin->Resize(length);
  pin->KeepFirstLine();
  // Wipes for every result other than kRead, kOpenToOthers included, even though nothing was read
  // in that case.
  if (result != PinFileResult::kRead) pin->Wipe();
  return result;
}
