// CGenericFile over real files of sizes around the allocation granularity and
// the window limit: every byte read through Read, ReadAt and GetView, in
// mapping mode and in the buffered fall-back.
#include "cmnos/files/generic_file_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "cmnos/files/file_io_win.h"
#include "tests/support/file_fixtures_win.h"
#include "tests/support/generic_file_fixture_win.h"
#include "cmnos/files/views_win.h"
#include "cmnos/files/window_placement_win.h"

namespace {

// The default mapping limit, used both to size a case and as the limit a mapped window is expected
// to keep.
constexpr uint32_t kLimit = CGenericFile::kDefaultWindowLimit;

// kBuffered replaces mapFile with RefuseMapping: the first MakeWindow fails, and MapWindow falls
// back to the page-allocated buffer with kBufferedWindowLimit.
enum class Mode { kMapping, kBuffered };

struct SizeCase {
  const char* name;
  uint64_t size;
};

void PrintTo(const SizeCase& size, std::ostream* out) { *out << size.name; }

// Sizes sit just below, at and above one granularity G and at the limit; the last one (3 limits,
// half a G and 3 bytes) leaves a final window that is neither full nor G-aligned at its end.
constexpr SizeCase kSizes[] = {
    {"1 byte", 1},
    {"G minus 1", kG - 1},
    {"G", kG},
    {"G plus 1", kG + 1},
    {"limit", kLimit},
    {"3 limits and a half G", 3ull * kLimit + kG / 2 + 3},
};

class GenericFileSizes : public testing::TestWithParam<std::tuple<SizeCase, Mode>> {
 protected:
  void SetUp() override {
    // Every size and offset below is written in kG, so the machine's granularity must match it.
    ASSERT_EQ(g_cmnos.facts.allocationGranularity, kG);
    const SizeCase& size = std::get<0>(GetParam());
    bytes_ = PatternBytes(static_cast<size_t>(size.size), static_cast<uint32_t>(size.size));
    path_ = scratch_.File(L"sized.bin");
    WriteWholeFile(path_, bytes_);
    file_.SetFileName(path_.c_str());
    // Open itself does not map, so swapping the calls here still takes effect at the first
    // MapWindow.
    if (std::get<1>(GetParam()) == Mode::kBuffered) {
      GenericFileSystemCalls calls = SystemCalls();
      calls.mapFile = RefuseMapping;
      file_.SetSystemCallsForTesting(calls);
    }
    ASSERT_EQ(file_.Open(), 0u);
    ASSERT_EQ(file_.Size(), bytes_.size());
  }

  bool Buffered() const { return std::get<1>(GetParam()) == Mode::kBuffered; }

  ScratchFolder scratch_;
  std::vector<uint8_t> bytes_;
  std::wstring path_;
  CGenericFile file_;
};

TEST_P(GenericFileSizes, SequentialReadsDeliverEveryByte) {
  ASSERT_TRUE(file_.MapWindow(0));
  EXPECT_EQ(file_.IsBuffered(), Buffered());
  // After the fall-back the limit must have shrunk to the buffered limit; mapping mode keeps the
  // default.
  EXPECT_EQ(file_.WindowLimit(), Buffered() ? CGenericFile::kBufferedWindowLimit : kLimit);
  ExpectWindowSound(file_, bytes_);
  // An odd chunk size makes reads straddle every window boundary.
  std::vector<uint8_t> seen;
  std::vector<uint8_t> chunk(100003);
  // Read still succeeds at the end of the file; there it delivers zero bytes, which ends the loop.
  for (;;) {
    uint32_t count = static_cast<uint32_t>(chunk.size());
    ASSERT_TRUE(file_.Read(chunk.data(), &count)) << file_.LastError();
    ExpectWindowSound(file_, bytes_);
    if (count == 0) break;
    seen.insert(seen.end(), chunk.begin(), chunk.begin() + count);
    EXPECT_EQ(file_.Position(), seen.size());
  }
  EXPECT_EQ(seen, bytes_);
  EXPECT_TRUE(file_.ReleaseWindow());
  EXPECT_EQ(file_.MapCount(), 0);
}

TEST_P(GenericFileSizes, PositionedReadsDeliverEveryByte) {
  ASSERT_TRUE(file_.MapWindow(0));
  const uint64_t size = bytes_.size();
  // Forward over the whole file in steps that are not a divisor of G, then
  // backwards, then around every granularity boundary.
  std::vector<uint64_t> offsets;
  for (uint64_t at = 0; at < size; at += 40009) offsets.push_back(at);
  // The same steps from the end backwards, so that every window move also goes towards the file's
  // start.
  for (uint64_t at = size; at > 40009; at -= 40009) offsets.push_back(at - 40009);
  // One byte before each G boundary, so every read crosses into the next granularity unit.
  for (uint64_t boundary = kG; boundary < size; boundary += kG) offsets.push_back(boundary - 1);
  offsets.push_back(size - 1);
  for (uint64_t at : offsets) {
    SCOPED_TRACE(testing::Message() << "offset " << at);
    // The count is clamped to what the file still has; ReadAt rejects any read that runs past the
    // end.
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(40009, size - at));
    std::vector<uint8_t> buffer(count);
    ASSERT_TRUE(file_.ReadAt(at, buffer.data(), count)) << file_.LastError();
    EXPECT_EQ(0, memcmp(buffer.data(), &bytes_[at], count));
    EXPECT_EQ(file_.Position(), at + count);
    ExpectWindowSound(file_, bytes_);
  }
}

TEST_P(GenericFileSizes, NearTheEndTheWindowExtendsBackwards) {
  // Mapping at the last byte places a window that ends exactly at the file's end.
  ASSERT_TRUE(file_.MapWindow(bytes_.size() - 1));
  ExpectWindowSound(file_, bytes_);
  EXPECT_EQ(file_.WindowStart() + file_.WindowLength(), bytes_.size());
  const uint64_t wanted = std::min<uint64_t>(file_.WindowLimit(), bytes_.size());
  // Mapping mode uses the spare part of the limit; at most G-1 is left over.
  EXPECT_GT(file_.WindowLength() + kG, wanted);
}

TEST_P(GenericFileSizes, GetViewShowsTheWholeFileInPlace) {
  // Starting mid-file makes GetView seek to 0 and, when the file exceeds the limit, resize the
  // window.
  ASSERT_TRUE(file_.MapWindow(bytes_.size() / 2));
  const uint32_t count = static_cast<uint32_t>(bytes_.size());
  const uint8_t* view = file_.GetView(count);
  ASSERT_NE(view, nullptr) << file_.LastError();
  EXPECT_EQ(0, memcmp(view, bytes_.data(), count));
  EXPECT_EQ(file_.WindowStart(), 0u);
  EXPECT_GE(file_.WindowLength(), count);
  ExpectWindowSound(file_, bytes_);
  // ResizeWindow makes the count, rounded up to a multiple of G, the new limit.
  if (count > CGenericFile::kDefaultWindowLimit) {
    uint32_t expected = 0;
    ASSERT_TRUE(RoundUpToGranularity(count, kG, &expected));
    EXPECT_EQ(file_.WindowLimit(), expected);
  }
  // ResizeWindow restores the map count the caller had.
  EXPECT_EQ(file_.MapCount(), 1);
  file_.ReleaseWindow();
}

// Without MapWindow the map count is 0, so Read goes through FileRead and takes its position from
// FileTell; asking 10 bytes too many returns just the file's size.
TEST_P(GenericFileSizes, UnmappedReadsGoThroughTheFilePointer) {
  std::vector<uint8_t> all(bytes_.size() + 10);
  uint32_t count = static_cast<uint32_t>(all.size());
  ASSERT_TRUE(file_.Read(all.data(), &count));
  ASSERT_EQ(count, bytes_.size());
  EXPECT_EQ(0, memcmp(all.data(), bytes_.data(), count));
  EXPECT_EQ(file_.Position(), bytes_.size());
  std::vector<uint8_t> tail(1);
  ASSERT_TRUE(file_.ReadAt(bytes_.size() - 1, tail.data(), 1));
  EXPECT_EQ(tail[0], bytes_.back());
}

// Characters other than letters and digits become underscores, since test names must be
// identifiers; the suffix names the mode.
std::string CaseName(const testing::TestParamInfo<GenericFileSizes::ParamType>& info) {
  std::string name = std::get<0>(info.param).name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name + (std::get<1>(info.param) == Mode::kBuffered ? "_buffered" : "_mapped");
}

// Combine runs each size in both modes.
INSTANTIATE_TEST_SUITE_P(Sizes, GenericFileSizes,
                         testing::Combine(testing::ValuesIn(kSizes), testing::Values(Mode::kMapping, Mode::kBuffered)),
                         CaseName);

}  // namespace
