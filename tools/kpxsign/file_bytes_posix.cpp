#include "tools/kpxsign/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "tools/kpxsign/patched_source.h"
#include "tools/kpxsign/release_pool_posix.h"
#include "tools/signing/open_file.h"

namespace {

std::string SystemMessage(int error) { return std::strerror(error); }

// Closes the descriptor however the scope ends.
class ScopedDescriptor {
 public:
  explicit ScopedDescriptor(int fd) : fd_(fd) {}
  ~ScopedDescriptor() { reset(); }
  ScopedDescriptor(const ScopedDescriptor&) = delete;
  ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  bool valid() const { return fd_ >= 0; }
  // Closes now; false when close reported an error (a delayed write error).
  bool reset() {
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t written = write(fd, bytes + done, count - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is durable only once the folder's entry is on the disk too.
void SyncFolder(const std::string& name) {
  ScopedDescriptor folder(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.valid()) fsync(folder.get());
}

}  // namespace

InputFile::~InputFile() { Close(); }

void InputFile::Close() {
  ReleaseHeld();
  if (handle_ >= 0) close(static_cast<int>(handle_));
  handle_ = -1;
  size_ = 0;
}

ReadResult InputFile::Open(const std::wstring& path, uint64_t* fileSize) {
  ScopedDescriptor file(open(PosixPathBytes(path).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (!file.valid() || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return ReadResult::kCannotRead;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (fileSize) *fileSize = size;
  if (size > kMaxFileBytes) return ReadResult::kTooLarge;
  Close();
  handle_ = file.release();
  size_ = size;
  failed_ = false;
  return ReadResult::kRead;
}

int64_t InputFile::ReadSome(uint64_t offset, uint8_t* buffer, size_t count) const {
  for (;;) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer, count, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool FileExists(const std::wstring& path) {
  struct stat info;
  return stat(PosixPathBytes(path).c_str(), &info) == 0;
}

bool WriteFileAtomically(const std::wstring& path, const std::vector<uint8_t>& bytes, bool mustBeNew,
                         std::string* error) {
  return WriteFileAtomically(path, MemorySource(bytes), mustBeNew, error);
}

namespace {

// The threads that let go of the replaced files (release_pool_posix.h): each
// mostly waits for the device.
constexpr unsigned kReleaseThreads = 8;

// Starts a staged copy's write-back as soon as it is written, so that the
// run's one flush finds little left to write. Only a hint: whatever fails
// here, that flush reports.
bool StartWriteback(int fd) {
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

// Checks the target, then writes the bytes to a new temporary file beside it
// (flushed to the disk first when `flush`) and names it in *temporary.
// Nothing is left behind on failure.
bool WriteTemporary(const std::string& path, const ByteSource& bytes, bool mustBeNew, bool flush,
                    std::string* temporary, std::string* error) {
  struct stat existing;
  const bool exists = stat(path.c_str(), &existing) == 0;
  if (mustBeNew && exists) {
    *error = "the file already exists";
    return false;
  }
  // No write permission bit at all counts as read-only even for root, whom
  // access() lets write anything.
  if (exists && ((existing.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0)) {
    *error = "the file is read-only; it is left as it is";
    return false;
  }
  *temporary = path + ".kpxsign-XXXXXX";
  ScopedDescriptor file(mkstemp(&(*temporary)[0]));
  if (!file.valid()) {
    *error = "cannot create the output file (" + SystemMessage(errno) + ")";
    return false;
  }
  // A replaced file keeps its permissions; a new one gets the usual ones, but
  // a new key file (mustBeNew) stays readable by its owner only.
  const mode_t umaskNow = umask(0);
  umask(umaskNow);
  const mode_t mode = exists ? existing.st_mode & 07777 : mustBeNew ? 0600 : 0666 & ~umaskNow;
  bool readFailed = false;
  const auto writePiece = [fd = file.get()](const uint8_t* piece, size_t count) { return WriteAll(fd, piece, count); };
  const bool written = fchmod(file.get(), mode) == 0 && CopySource(bytes, writePiece, &readFailed) &&
                       (flush ? fsync(file.get()) == 0 : StartWriteback(file.get()));
  const int writeError = errno;
  if (!file.reset() || !written) {
    *error = readFailed ? "cannot read the input again to write the output file"
                        : "cannot write the output file (" + SystemMessage(written ? errno : writeError) + ")";
    unlink(temporary->c_str());
    return false;
  }
  return true;
}

std::wstring WidePath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// All the staged copies' data on the disk: an fsync for one copy, else one
// syncfs per file system, which costs far less than an fsync per file.
// (*errors)[i] is set for a copy whose flush failed.
void FlushStaged(const std::vector<const StagedReplacement*>& staged, std::vector<std::string>* errors) {
  std::map<dev_t, std::vector<size_t>> byDevice;
  for (size_t i = 0; i < staged.size(); ++i) {
    struct stat info;
    const std::string temporary = PosixPathBytes(staged[i]->temporary);
    if (stat(temporary.c_str(), &info) == 0) byDevice[info.st_dev].push_back(i);
    else (*errors)[i] = "cannot flush the output file (" + SystemMessage(errno) + ")";
  }
  for (const auto& device : byDevice) {
    ScopedDescriptor any(open(PosixPathBytes(staged[device.second[0]]->temporary).c_str(), O_RDONLY | O_CLOEXEC));
    const bool flushed = any.valid() && (staged.size() == 1 ? fsync(any.get()) : syncfs(any.get())) == 0;
    if (flushed) continue;
    const std::string why = "cannot write the output file (" + SystemMessage(errno) + ")";
    for (size_t i : device.second) (*errors)[i] = why;
  }
}

}  // namespace

bool StageReplacement(const std::wstring& widePath, const ByteSource& bytes, StagedReplacement* out,
                      std::string* error) {
  std::string temporary;
  if (!WriteTemporary(PosixPathBytes(widePath), bytes, false, false, &temporary, error)) return false;
  *out = {widePath, WidePath(temporary)};
  return true;
}

void CommitReplacements(const std::vector<const StagedReplacement*>& staged, std::vector<std::string>* errors) {
  errors->assign(staged.size(), std::string());
  FlushStaged(staged, errors);
  std::set<std::string> folders;
  {
    ReleasePool originals(kReleaseThreads);
    for (size_t i = 0; i < staged.size(); ++i) {
      const std::string temporary = PosixPathBytes(staged[i]->temporary);
      const std::string path = PosixPathBytes(staged[i]->path);
      if ((*errors)[i].empty()) {
        // Held without being read, and a link as itself: the rename
        // replaces the name, whatever it names.
        const int original = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        const bool placed = rename(temporary.c_str(), path.c_str()) == 0;
        const int placeError = errno;
        originals.Release(original);
        if (placed) {
          folders.insert(FolderOf(path));
          continue;
        }
        (*errors)[i] = "cannot put the output file in place (" + SystemMessage(placeError) + ")";
      }
      unlink(temporary.c_str());
    }
  }
  for (const std::string& folder : folders) SyncFolder(folder);
}

bool WriteFileAtomically(const std::wstring& widePath, const ByteSource& bytes, bool mustBeNew, std::string* error,
                         InputFile* input) {
  const std::string path = PosixPathBytes(widePath);
  std::string temporary;
  if (!WriteTemporary(path, bytes, mustBeNew, true, &temporary, error)) return false;
  if (input) input->Close();
  // link() refuses an existing name, so a new file never replaces one that
  // appeared in the meantime.
  const bool placed = mustBeNew ? link(temporary.c_str(), path.c_str()) == 0 : rename(temporary.c_str(), path.c_str()) == 0;
  const int placeError = errno;
  if (mustBeNew || !placed) unlink(temporary.c_str());
  if (!placed) {
    *error = "cannot put the output file in place (" + SystemMessage(placeError) + ")";
    return false;
  }
  SyncFolder(FolderOf(path));
  return true;
}
