// The locator over the real file object (CGenericFile), Windows only.
#include "signature/block_locator_win.h"

#include "cmnos/files/generic_file_win.h"

namespace {

// The real file object as the search reads it.
class LocatorFile {
 public:
  explicit LocatorFile(CGenericFile& file) : file_(file) {}
  uint64_t FileSize() const { return file_.Size(); }
  bool ReadAt(uint64_t position, void* buffer, uint32_t count) { return file_.ReadAt(position, buffer, count); }
  bool Seek(uint64_t position) { return file_.Seek(position); }
  bool Read(void* buffer, uint32_t* count) { return file_.Read(buffer, count); }
  void SetLastStatus(uint32_t status) { file_.SetLastError(status); }

 private:
  CGenericFile& file_;
};

}  // namespace

bool LocateSignatureBlock(const wchar_t* path, SignatureBlock* block) {
  // The loader of this process sees the file system with redirection as it
  // is; so does every open of the verifier.
  CGenericFile file(FsRedirection::kKeep);
  file.SetFileName(path);
  if (file.Open() != 0) return false;
  return LocateSignatureBlockIn(file, block);
}

bool LocateSignatureBlockIn(CGenericFile& file, SignatureBlock* block) {
  LocatorFile reader(file);
  return FindSignatureBlock(reader, block) == TrailerSearch::Found;
}
