#include "signature/digest/digest_routines.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmnos/cpu/cpu_features.h"
#include "cmnos/cpu/sha_extensions.h"
#include "tests/support/digest_runtime_stand_in.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/hex.h"
#include "tests/support/pe_image.h"

namespace {

constexpr uint32_t kStaging = kFeaturesSse2 | kCpuHashEngine;
// The faults below come inside an image's digest: "MZ" and a PE header the
// file holds, so the CheckSum field is read as zeros on the way.
constexpr uint32_t kFaultImageHeader = 0x80;

std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Md5(text.data(), text.size(), digest);
  return ToHex(digest, 16);
}

std::string Sha256Hex(const std::vector<uint8_t>& data) {
  uint8_t digest[32];
  Sha256(data.data(), data.size(), digest);
  return ToHex(digest, 32);
}

TEST(PrintableTextMd5, HashesOnlyBytes0x20To0x7F) {
  static constexpr struct {
    const char* text;
    size_t length;
    const char* residue;
  } kCases[] = {
      {"abc\r\n", 5, "abc"},
      {"a\tb\0c\n", 6, "abc"},
      {"caf\xc3\xa9 cr\xc3\xa8me", 12, "caf crme"},  // UTF-8 and its ASCII residue
      {" ~\x7f\x80\xff\x1f", 6, " ~\x7f"},
      {"\r\n\t", 3, ""},
      {"", 0, ""},
  };
  ScopedDigestRuntime runtime(kFeaturesSse2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.residue);
    uint8_t digest[16] = {};
    EXPECT_TRUE(PrintableTextMd5(reinterpret_cast<const uint8_t*>(c.text), c.length, digest));
    EXPECT_EQ(ToHex(digest, 16), Md5Hex(c.residue));
  }
}

TEST(PrintableTextMd5, InputLongerThanOneChunk) {
  std::vector<uint8_t> text(3 * 4096 + 123);
  std::string residue;
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    if (text[i] >= 0x20 && text[i] <= 0x7F) residue += static_cast<char>(text[i]);
  }
  uint8_t digest[16] = {};
  EXPECT_TRUE(PrintableTextMd5(text.data(), text.size(), digest));
  EXPECT_EQ(ToHex(digest, 16), Md5Hex(residue));
}

TEST(PlainMd5, HashesAllBytes) {
  const std::string text = "abc\r\n\x80";
  uint8_t digest[16] = {};
  EXPECT_TRUE(PlainMd5(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest));
  EXPECT_EQ(ToHex(digest, 16), Md5Hex(text));
}

TEST(PeImageSha256, ReadsTheChecksumFieldAsZerosOnlyInAPeImage) {
  static constexpr struct {
    const char* what;
    size_t length;
    uint32_t headerOffset;
    bool mz;
    bool checksumIgnored;
  } kCases[] = {
      {"ordinary image", 1024, 0x80, true, true},
      {"header at length - 248", 1024, 1024 - 248, true, true},
      {"header at length - 247", 1024, 1024 - 247, true, false},
      {"header offset far beyond the end", 1024, 0xFFFFFF00u, true, false},
      {"exactly 248 bytes", 248, 0, true, true},
      {"247 bytes", 247, 0, true, false},
      {"no MZ", 1024, 0x80, false, false},
      {"large image through the engine", 200000, 0x100, true, true},
  };
  ScopedDigestRuntime runtime(kStaging);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image(c.length);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    if (c.mz)
      WriteDosHeader(&image, c.headerOffset);
    else
      PutLittleEndian(&image, kPeHeaderOffsetField, c.headerOffset, 4);
    std::vector<uint8_t> zeroed = image;
    const size_t field = size_t{c.headerOffset} + 88;
    if (field + 4 <= image.size()) {
      std::memcpy(&image[field], "\xEF\xBE\xAD\xDE", 4);
      std::memset(&zeroed[field], 0, 4);
    }
    uint8_t digest[32] = {};
    EXPECT_TRUE(PeImageSha256(image.data(), image.size(), digest));
    EXPECT_EQ(ToHex(digest, 32), Sha256Hex(c.checksumIgnored ? zeroed : image));
    EXPECT_EQ(g_digestTest.reservationsLive, 0);
    EXPECT_EQ(g_digestTest.recordsLive, 0);
  }
}

// Memory whose end faults when read: committed pages, the last one no-access.
class NoAccessTail {
 public:
  explicit NoAccessTail(size_t pages) : size_(pages * 4096) {
    base_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!base_) return;
    std::vector<uint8_t> image(size_ - 4096);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
    WriteDosHeader(&image, kFaultImageHeader);
    std::memcpy(base_, image.data(), image.size());
    DWORD old;
    VirtualProtect(base_ + size_ - 4096, 4096, PAGE_NOACCESS, &old);
  }
  ~NoAccessTail() {
    if (base_) VirtualFree(base_, 0, MEM_RELEASE);
  }
  const uint8_t* data() const { return base_; }
  size_t size() const { return size_; }

 private:
  size_t size_;
  uint8_t* base_ = nullptr;
};

// A mapped view of a file that is then truncated behind the mapping's back
// from the Unix side (Wine only): reading past the new end faults.
class TruncatedMapping {
 public:
  explicit TruncatedMapping(size_t size) : size_(size) {
    folder_ = MakeScratchFolder(L"digest");
    const std::wstring path = folder_ + L"\\image.bin";
    file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    std::vector<uint8_t> bytes(size, 'x');
    WriteDosHeader(&bytes, kFaultImageHeader);
    DWORD written = 0;
    WriteFile(file_, bytes.data(), static_cast<DWORD>(size), &written, nullptr);
    mapping_ = CreateFileMappingW(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping_) view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
    truncated_ = view_ && TruncateFromUnix(path, 4096);
  }
  ~TruncatedMapping() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    RemoveTree(folder_);
  }
  bool truncated() const { return truncated_; }
  const uint8_t* data() const { return view_; }
  size_t size() const { return size_; }

 private:
  static bool TruncateFromUnix(const std::wstring& path, size_t length) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;
    char* name = unixName(path.c_str());
    if (!name) return false;
    std::wstring command = L"/usr/bin/truncate -s " + std::to_wstring(length) + L" \"";
    for (const char* p = name; *p; ++p) command += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    command += L"\"";
    HeapFree(GetProcessHeap(), 0, name);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(L"/usr/bin/truncate", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
      return false;
    // Wine starts a Unix program without a process handle to wait on: watch
    // the file's size instead.
    if (process.hThread) CloseHandle(process.hThread);
    if (process.hProcess) CloseHandle(process.hProcess);
    for (int tries = 0; tries < 200; ++tries) {
      WIN32_FILE_ATTRIBUTE_DATA data;
      if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow == length)
        return true;
      Sleep(50);
    }
    return false;
  }

  size_t size_;
  std::wstring folder_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  const uint8_t* view_ = nullptr;
  bool truncated_ = false;
};

using DigestRoutine = bool (*)(const uint8_t*, size_t, uint8_t*);

constexpr struct {
  const char* name;
  DigestRoutine routine;
  size_t digestSize;
} kRoutines[] = {
    {"PlainMd5", &PlainMd5, 16},
    {"PrintableTextMd5", &PrintableTextMd5, 16},
    {"PeImageSha256", &PeImageSha256, 32},
};

void ExpectFailedAndZero(const uint8_t* data, size_t size) {
  for (const auto& r : kRoutines) {
    for (uint32_t features : {kStaging, kStaging | kCpuHashEngineMultiBlock, kFeaturesPortable}) {
      SCOPED_TRACE(testing::Message() << r.name << " features " << std::hex << features);
      ScopedDigestRuntime runtime(features);
      uint8_t digest[32];
      std::memset(digest, 0xA5, sizeof(digest));
      EXPECT_FALSE(r.routine(data, size, digest));
      EXPECT_EQ(ToHex(digest, r.digestSize), std::string(2 * r.digestSize, '0'));
      EXPECT_EQ(g_digestTest.reservationsLive, 0);
      EXPECT_EQ(g_digestTest.recordsLive, 0);
    }
  }
}

TEST(DigestFaults, NoAccessPageGivesZeroDigestAndFailure) {
  NoAccessTail memory(24);
  ASSERT_NE(memory.data(), nullptr);
  ExpectFailedAndZero(memory.data(), memory.size());
  // The readable part alone digests normally.
  ScopedDigestRuntime runtime(kStaging);
  uint8_t digest[32] = {};
  EXPECT_TRUE(PeImageSha256(memory.data(), memory.size() - 4096, digest));
  EXPECT_NE(ToHex(digest, 32), std::string(64, '0'));
}

// A fault inside each transform ends in the guard as well, and the thread
// digests correctly afterwards (the AVX transform has a stack frame of its
// own, the SHA-extensions one prefetches ahead of what it reads).
TEST(DigestFaults, FaultInsideEveryTransformGivesZeroDigestAndFailure) {
  NoAccessTail memory(24);
  ASSERT_NE(memory.data(), nullptr);
  const size_t readable = memory.size() - 4096;
  std::string expected;
  {
    ScopedDigestRuntime runtime(kFeaturesPortable);
    uint8_t digest[32];
    ASSERT_TRUE(PeImageSha256(memory.data(), readable, digest));
    expected = ToHex(digest, 32);
  }
  const uint32_t word = DetectCpuFeatures();
  const bool sha = DetectShaExtensions(word);
  for (const Sha256Variant& variant : kSha256Variants) {
    if (!ProcessorRuns(variant, word, sha)) continue;
    SCOPED_TRACE(variant.name);
    ScopedDigestRuntime runtime(variant.features);
    ForceSha256Transform(variant.transform);
    uint8_t digest[32];
    std::memset(digest, 0xA5, sizeof(digest));
    EXPECT_FALSE(PeImageSha256(memory.data(), memory.size(), digest));
    EXPECT_EQ(ToHex(digest, 32), std::string(64, '0'));
    EXPECT_TRUE(PeImageSha256(memory.data(), readable, digest));
    EXPECT_EQ(ToHex(digest, 32), expected);
    ForceSha256Transform(nullptr);
  }
}

TEST(DigestFaults, TruncatedMappedFileGivesZeroDigestAndFailure) {
  TruncatedMapping mapping(256 * 1024);
  if (!mapping.truncated()) GTEST_SKIP() << "needs Wine to truncate the file from the Unix side";
  ExpectFailedAndZero(mapping.data(), mapping.size());
}

}  // namespace
