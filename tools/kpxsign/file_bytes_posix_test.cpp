/*
 * Tests the POSIX file layer. Each test gets a fresh folder under /tmp, writes through
 * WriteFileAtomically or staged replacements, then checks the bytes, the permission bits, and that
 * only the expected names remain in the folder. The last tests open an InputFile, read it at
 * offsets or hold it in memory, and wrap it in a PatchedSource, as the signing path does when the
 * output replaces the very file being read.
 */
#include "tools/kpxsign/file_bytes.h"
#include "tools/kpxsign/patched_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Each char becomes one wide char with no decoding, which is enough for the ASCII names these
// tests use.
std::wstring Wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

class PosixFileBytes : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the six X's in place and creates the folder, so the template must be a
    // writable array rather than a string literal.
    char name[] = "/tmp/kpxsign-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  // remove_all also deletes anything a failed test left behind, so runs do not pile up folders
  // under /tmp.
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  Bytes Read(const std::string& name) const {
    Bytes bytes;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value; a failed read then shows up again in the caller's comparison.
    EXPECT_EQ(ReadResult::kRead, ReadFileBytes(Wide(Path(name)), &bytes));
    return bytes;
  }

  // Only the named files: no temporary file is ever left behind.
  size_t FileCount() const { return std::distance(fs::directory_iterator(folder_), fs::directory_iterator()); }

  std::string folder_;
};

// The second write must keep the 0750 mode set between the writes; a file count of one shows the
// replacement left no temporary copy beside it.
TEST_F(PosixFileBytes, ReplacesAFileKeepingItsPermissions) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("out.bin")), Bytes{1, 2, 3}, false, &error)) << error;
  ASSERT_EQ(0, chmod(Path("out.bin").c_str(), 0750));
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("out.bin")), Bytes{4, 5}, false, &error)) << error;
  EXPECT_EQ((Bytes{4, 5}), Read("out.bin"));
  struct stat info;
  ASSERT_EQ(0, stat(Path("out.bin").c_str(), &info));
  // Masking with 07777 drops the file-type bits of st_mode, leaving the permission, setuid, setgid
  // and sticky bits.
  EXPECT_EQ(0750u, info.st_mode & 07777);
  EXPECT_EQ(1u, FileCount());
}

// A mustBeNew write creates the key with mode 0600 and refuses an existing name. A read-only file
// is refused even without mustBeNew and keeps its one byte.
TEST_F(PosixFileBytes, LeavesReadOnlyAndExistingFilesAlone) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("key")), Bytes{7}, true, &error)) << error;
  struct stat info;
  ASSERT_EQ(0, stat(Path("key").c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 07777) << "a new key file is its owner's only";

  EXPECT_FALSE(WriteFileAtomically(Wide(Path("key")), Bytes{8}, true, &error));
  EXPECT_EQ("the file already exists", error);
  ASSERT_EQ(0, chmod(Path("key").c_str(), 0444));
  EXPECT_FALSE(WriteFileAtomically(Wide(Path("key")), Bytes{9}, false, &error));
  EXPECT_EQ("the file is read-only; it is left as it is", error);
  EXPECT_EQ(Bytes{7}, Read("key"));
  // Only the failure is checked here, not its message; the count afterwards shows nothing was
  // created anywhere.
  EXPECT_FALSE(WriteFileAtomically(Wide(Path("missing-folder/x")), Bytes{1}, false, &error));
  EXPECT_EQ(1u, FileCount());
}

// A size of zero reads as an empty file. kMaxFileBytes + 1 is refused, yet still reports its real
// size, and the bytes stay empty in both cases.
TEST_F(PosixFileBytes, ReadsWholeFilesAndRefusesMoreThan4GiBMinusOne) {
  static constexpr struct {
    uint64_t size;
    ReadResult result;
  } kCases[] = {
      {0, ReadResult::kRead},
      {kMaxFileBytes + 1, ReadResult::kTooLarge},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size);
    // Opening with "wb" cuts the previous case's file back to zero before truncate sets the new
    // length.
    FILE* file = std::fopen(Path("sparse").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ASSERT_EQ(0, truncate(Path("sparse").c_str(), static_cast<off_t>(c.size)));  // sparse: no disk
    Bytes bytes;
    uint64_t size = 0;
    EXPECT_EQ(c.result, ReadFileBytes(Wide(Path("sparse")), &bytes, &size));
    EXPECT_EQ(c.size, size);
    EXPECT_TRUE(bytes.empty());
  }
  Bytes bytes;
  EXPECT_EQ(ReadResult::kCannotRead, ReadFileBytes(Wide(Path("missing")), &bytes));
  // A folder gives kCannotRead, the same answer as a missing file.
  EXPECT_EQ(ReadResult::kCannotRead, ReadFileBytes(Wide(folder_), &bytes)) << "a folder is no file";
  EXPECT_TRUE(FileExists(Wide(Path("sparse"))));
  EXPECT_FALSE(FileExists(Wide(Path("missing"))));
}

// The signing path: an open input read at offsets, patched and extended,
// copied in pieces over the very file it reads.
TEST_F(PosixFileBytes, ReplacesTheOpenInputWithItsPatchedCopy) {
  // Three whole chunks plus five bytes, so every copy crosses chunk boundaries and ends on a
  // partial chunk. The i * 13 pattern wraps modulo 256 and varies byte to byte, so a misplaced
  // byte shows.
  Bytes original(3 * kSourceChunk + 5);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 13);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("in.bin")), original, false, &error)) << error;
  InputFile input;
  uint64_t size = 0;
  ASSERT_EQ(ReadResult::kRead, input.Open(Wide(Path("in.bin")), &size));
  EXPECT_EQ(original.size(), size);
  uint8_t window[3];
  ASSERT_TRUE(input.ReadAt(original.size() - 3, window, 3));
  EXPECT_TRUE(std::equal(window, window + 3, original.end() - 3));
  // Asking for three bytes that start two before the end fails as a whole, rather than returning
  // the two that exist.
  EXPECT_FALSE(input.ReadAt(original.size() - 2, window, 3)) << "past the end";
  EXPECT_FALSE(input.failed()) << "asking past the end is no read error";

  PatchedSource patched(input);
  // Two bytes straddling a chunk boundary: 0xEE lands on the first chunk's last byte and 0xEF on
  // the second chunk's first byte.
  patched.Patch(kSourceChunk - 1, {0xEE, 0xEF});
  patched.Append({1, 2, 3});
  // Passing the input lets the write close it after the copy is written and before the copy is
  // moved over the file it was read from.
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("in.bin")), patched, false, &error, &input)) << error;
  Bytes expected = original;
  expected[kSourceChunk - 1] = 0xEE;
  expected[kSourceChunk] = 0xEF;
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(expected, Read("in.bin"));
  EXPECT_EQ(1u, FileCount());
  EXPECT_FALSE(input.ReadAt(0, window, 1)) << "the input is closed before the copy replaces it";
}

// A held input is read once: what the digest read and what the copy writes
// are the same bytes even when the file changes in between. A file over the
// limit is not held and is read again.
TEST_F(PosixFileBytes, AHeldInputIsReadOnceAndCopiedFromMemory) {
  Bytes original(3 * kSourceChunk + 5);
  for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("in.bin")), original, false, &error)) << error;
  InputFile small, held, notHeld;
  for (InputFile* input : {&small, &held, &notHeld}) ASSERT_EQ(ReadResult::kRead, input->Open(Wide(Path("in.bin"))));
  // The small input's exact fit is released on Close; otherwise it could count against the budget
  // the held input asks for next.
  ASSERT_TRUE(small.Hold(original.size()));  // an exact fit, then given back for the next file
  small.Close();
  ASSERT_TRUE(held.Hold(kHeldFileLimit));
  // A limit one byte below the file size is refused, so this input keeps reading from the disk.
  EXPECT_FALSE(notHeld.Hold(original.size() - 1));
  FILE* change = std::fopen(Path("in.bin").c_str(), "r+b");
  ASSERT_NE(change, nullptr);
  ASSERT_EQ(1u, std::fwrite("\xFF\xFF\xFF", 3, 1, change));
  // The second change sits in the third chunk, so the copy from memory is checked past the first
  // chunk as well.
  ASSERT_EQ(0, std::fseek(change, static_cast<long>(2 * kSourceChunk), SEEK_SET));
  ASSERT_EQ(1u, std::fwrite("\xFF", 1, 1, change));
  ASSERT_EQ(0, std::fclose(change));

  uint8_t first[3];
  ASSERT_TRUE(notHeld.ReadAt(0, first, 3));
  EXPECT_EQ(0xFF, first[0]) << "a file that is not held is read again";
  ASSERT_TRUE(held.ReadAt(0, first, 3));
  EXPECT_TRUE(std::equal(first, first + 3, original.begin()));
  // View returns a pointer into the held bytes, here a whole chunk; after Close it returns null.
  ASSERT_NE(nullptr, held.View(kSourceChunk, kSourceChunk));

  PatchedSource patched(held);
  patched.Patch(kSourceChunk + 1, {0xEE});
  patched.Append({9, 8});
  // The expected output is built from the original bytes, not the changed file, which shows the
  // copy came from memory.
  ASSERT_TRUE(WriteFileAtomically(Wide(Path("out.bin")), patched, false, &error)) << error;
  Bytes expected = original;
  expected[kSourceChunk + 1] = 0xEE;
  expected.insert(expected.end(), {9, 8});
  EXPECT_EQ(expected, Read("out.bin"));
  held.Close();
  EXPECT_FALSE(held.ReadAt(0, first, 1)) << "a closed input reads nothing, held or not";
  EXPECT_EQ(nullptr, held.View(0, 1));
}

// Many files staged, then put in place together: nothing moves before the
// commit, each keeps its mode, a copy that cannot be moved is removed and
// leaves its file alone while the others go on.
TEST_F(PosixFileBytes, StagedCopiesMoveInPlaceTogetherAndAFailedOneLeavesItsFileAlone) {
  std::string error;
  for (const char* name : {"a", "b"}) ASSERT_TRUE(WriteFileAtomically(Wide(Path(name)), Bytes{1}, false, &error));
  ASSERT_EQ(0, chmod(Path("b").c_str(), 0640));
  // The subfolder lets the test confirm afterwards that the folder was left intact.
  ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0755));  // a copy cannot be moved over a folder
  ASSERT_EQ(0, mkdir(Path("folder/inside").c_str(), 0755));
  ASSERT_EQ(0, chmod(Path("a").c_str(), 0444));
  StagedReplacement ignored;
  // The read-only target is refused while staging, so nothing is created and `ignored` is never
  // committed.
  EXPECT_FALSE(StageReplacement(Wide(Path("a")), MemorySource(Bytes{2}), &ignored, &error));
  EXPECT_EQ("the file is read-only; it is left as it is", error);
  ASSERT_EQ(0, chmod(Path("a").c_str(), 0644));

  // Each copy holds one byte, 10 + i: a gets 10, folder gets 11 and b gets 12.
  StagedReplacement staged[3];
  const char* names[] = {"a", "folder", "b"};
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(StageReplacement(Wide(Path(names[i])), MemorySource(Bytes{static_cast<uint8_t>(10 + i)}),
                                 &staged[i], &error))
        << error;
  EXPECT_EQ(Bytes{1}, Read("a")) << "nothing is in place before the commit";
  // Six names: a, b and folder, plus one staged copy for each.
  EXPECT_EQ(6u, FileCount()) << "three copies beside the three names";

  std::vector<std::string> errors;
  // errors gets one entry per staged item, in order, empty on success; the failure on the middle
  // item does not stop b.
  CommitReplacements({&staged[0], &staged[1], &staged[2]}, &errors);
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ("", errors[0]);
  EXPECT_EQ(0u, errors[1].find("cannot put the output file in place (")) << errors[1];
  EXPECT_EQ("", errors[2]);
  EXPECT_EQ(Bytes{10}, Read("a"));
  EXPECT_EQ(Bytes{12}, Read("b"));
  EXPECT_TRUE(fs::is_directory(Path("folder/inside")));
  struct stat info;
  ASSERT_EQ(0, stat(Path("b").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  // Three names: the copy that could not replace the folder was removed too.
  EXPECT_EQ(3u, FileCount()) << "no copy is left behind";
}

}  // namespace
