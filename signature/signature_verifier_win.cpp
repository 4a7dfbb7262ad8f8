// The verifier over the file on disk (CGenericFile), Windows only.
#include "signature/signature_verifier_win.h"

#include <cstdlib>
#include <memory>

#include "cmnos/files/file_identity_win.h"
#include "cmnos/files/generic_file_win.h"
#include "signature/block_locator_win.h"
#include "signature/verdict.h"

namespace {

const GenericFileSystemCalls* g_fileCallsForTesting = nullptr;

// The signed bytes in place in a mapped view or, when the file cannot be
// mapped, in a heap copy.
class SignedBytes {
 public:
  bool Load(CGenericFile& file, uint32_t length) {
    if (length == 0) {
      bytes_ = reinterpret_cast<const uint8_t*>("");
      return true;
    }
    if (file.MapWindow(0)) {
      bytes_ = file.GetView(length);
      if (bytes_) return true;
    }
    copy_.reset(static_cast<uint8_t*>(std::malloc(length)));
    if (!copy_ || !file.ReadExact(copy_.get(), length)) return false;
    bytes_ = copy_.get();
    return true;
  }
  const uint8_t* data() const { return bytes_; }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* block) const { std::free(block); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> copy_;
  const uint8_t* bytes_ = nullptr;
};

// Opens the file as the loader of this process would see it (the locator
// does the same) and, when an identity is expected, refuses an open that
// reached another file: a link on the path may have been re-pointed since.
bool OpenExpected(CGenericFile& file, const wchar_t* path, const FileIdentity* expected) {
  file.SetFileName(path);
  if (file.Open() != 0) return false;
  return !expected || IsSameFile(file.FileHandle(), *expected);
}

bool LocateExpected(const wchar_t* path, const FileIdentity* expected, SignatureBlock* block) {
  CGenericFile file(FsRedirection::kKeep);
  return OpenExpected(file, path, expected) && LocateSignatureBlockIn(file, block);
}

bool VerifyFile(const wchar_t* path, const FileIdentity* expected) {
  if (!path) return false;
  SignatureBlock block;
  if (!LocateExpected(path, expected, &block)) return false;

  CGenericFile file(FsRedirection::kKeep);
  if (g_fileCallsForTesting) file.SetSystemCallsForTesting(*g_fileCallsForTesting);
  if (!OpenExpected(file, path, expected)) return false;
  // The verdict refuses a signed area this large anyway; refused here before
  // anything tries to hold it.
  if (block.SignedLength > kLargestSignedArea) return false;
  const uint32_t length = static_cast<uint32_t>(block.SignedLength);

  SignedBytes bytes;
  return bytes.Load(file, length) && VerifySignedBytes(block, bytes.data(), length);
}

}  // namespace

bool VerifyFileSignature(const wchar_t* path) { return VerifyFile(path, nullptr); }

bool VerifyFileSignatureOf(const wchar_t* path, const FileIdentity& expected) { return VerifyFile(path, &expected); }

void SetVerifierFileCallsForTesting(const GenericFileSystemCalls* calls) { g_fileCallsForTesting = calls; }
