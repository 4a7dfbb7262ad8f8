#include "cmnos/files/views_win.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "cmnos/cmnos_state_win.h"
#include "tests/support/file_fixtures_win.h"

// The registry's node allocation is the only allocation the map operations
// make; this program's allocator can be told to refuse the next ones.
namespace {
int g_refuseAllocations = 0;
}  // namespace

void* operator new(size_t size) {
  if (g_refuseAllocations > 0) {
    --g_refuseAllocations;
    throw std::bad_alloc();
  }
  if (void* block = malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }

namespace {

constexpr uint32_t G = 0x10000;

bool IsRegistered(const void* base) {
  EnterCriticalSection(g_cmnos.viewLock);
  const bool found = g_cmnos.viewRegistry->count(reinterpret_cast<uintptr_t>(base)) != 0;
  LeaveCriticalSection(g_cmnos.viewLock);
  return found;
}

HANDLE RegisteredMapping(const void* base) {
  EnterCriticalSection(g_cmnos.viewLock);
  auto found = g_cmnos.viewRegistry->find(reinterpret_cast<uintptr_t>(base));
  HANDLE mapping = found == g_cmnos.viewRegistry->end() ? nullptr : found->second;
  LeaveCriticalSection(g_cmnos.viewLock);
  return mapping;
}

bool IsMappedMemory(const void* base) {
  MEMORY_BASIC_INFORMATION info{};
  return VirtualQuery(base, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

class ViewsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(g_cmnos.facts.allocationGranularity, G);
    bytes_ = PatternBytes(3 * G + 123);
    path_ = scratch_.File(L"mapped.bin");
    WriteWholeFile(path_, bytes_);
    ASSERT_EQ(FileOpen(path_.c_str(), 0x131, &record_), 0u);
  }
  void TearDown() override { FileClose(record_); }

  ScratchFolder scratch_;
  std::vector<uint8_t> bytes_;
  std::wstring path_;
  FileHandleRecord* record_ = nullptr;
};

TEST_F(ViewsTest, MapFileRegistersTheViewAndUnmapViewForgetsIt) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, G), 0u);
  EXPECT_TRUE(IsRegistered(base));
  EXPECT_EQ(0, memcmp(base, &bytes_[G], G));
  EXPECT_EQ(UnmapView(base), 0u);
  EXPECT_FALSE(IsRegistered(base));
  EXPECT_FALSE(IsMappedMemory(base));
  EXPECT_EQ(UnmapView(base), 87u);
}

TEST_F(ViewsTest, LengthZeroMapsTheWholeFile) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, 0, 0), 0u);
  EXPECT_EQ(0, memcmp(base, bytes_.data(), bytes_.size()));
  EXPECT_EQ(UnmapView(base), 0u);
}

TEST_F(ViewsTest, UnmapViewOfAnUnknownAddressIs87) {
  int local = 0;
  EXPECT_EQ(UnmapView(&local), 87u);
  EXPECT_EQ(UnmapView(nullptr), 87u);
  EXPECT_EQ(UnmapView(reinterpret_cast<void*>(0x10000)), 87u);
}

TEST_F(ViewsTest, MapFileRejectsBadArgumentsAndReportsTheSystemsError) {
  void* base = nullptr;
  EXPECT_EQ(MapFile(0, record_, &base, G, 0), 87u);
  EXPECT_EQ(MapFile(kMapRead, record_, nullptr, G, 0), 87u);
  // Not a multiple of the allocation granularity.
  EXPECT_EQ(MapFile(kMapRead, record_, &base, 100, 4096), static_cast<CmnStatus>(ERROR_MAPPED_ALIGNMENT));
  // A read-write mapping of a file opened for reading only.
  EXPECT_EQ(MapFile(kMapReadWrite, record_, &base, G, 0), static_cast<CmnStatus>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(g_cmnos.viewRegistry->empty());
}

TEST_F(ViewsTest, UnregisteredModeKeepsNoEntry) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead | kMapUnregistered, record_, &base, G, 0), 0u);
  EXPECT_EQ(0, memcmp(base, bytes_.data(), G));
  EXPECT_FALSE(IsRegistered(base));
  EXPECT_EQ(UnmapView(base), 87u);
  UnmapViewOfFile(base);
}

TEST_F(ViewsTest, PageFileSectionWithoutARecord) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapReadWrite, nullptr, &base, G, 0), 0u);
  static_cast<uint8_t*>(base)[G - 1] = 0x5A;
  EXPECT_EQ(static_cast<uint8_t*>(base)[G - 1], 0x5A);
  EXPECT_EQ(UnmapView(base), 0u);
}

TEST_F(ViewsTest, ExecutableReadViewOfAFileOpenedForExecution) {
  if (!g_cmnos.facts.executableMappings) GTEST_SKIP() << "no executable mappings on this system";
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead | kMapExecute, record_, &base, G, 0), 0u);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(UnmapView(base), 0u);
}

// Wine accepts every executable protection that its plain form allows, so
// CreateFileMappingW is stood in for: it refuses executable protections and
// records the protection of each call.
RefusingCallLog g_mapping;

HANDLE WINAPI RefuseExecutableSections(HANDLE file, SECURITY_ATTRIBUTES* security, DWORD protection, DWORD sizeHigh,
                                       DWORD sizeLow, const wchar_t* name) {
  if (g_mapping.Refuses(protection)) return nullptr;
  return g_mapping.Original<decltype(&CreateFileMappingW)>()(file, security, protection, sizeHigh, sizeLow, name);
}

// Systems before class 13 may refuse executable protections with 87: the
// mapping is then made with the plain protection and viewed with plain access.
TEST_F(ViewsTest, RefusedExecutableProtectionFallsBackOnOlderSystemsOnly) {
  static constexpr struct {
    const char* name;
    uint32_t versionClass;
    DWORD refusal;
    CmnStatus status;
    std::initializer_list<DWORD> protections;
  } kCases[] = {
      {"class 12, 87: plain protection", 12, ERROR_INVALID_PARAMETER, 0, {PAGE_EXECUTE_READ, PAGE_READONLY}},
      {"class 13, 87: no retry", 13, ERROR_INVALID_PARAMETER, ERROR_INVALID_PARAMETER, {PAGE_EXECUTE_READ}},
      {"class 12, another error: no retry", 12, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, {PAGE_EXECUTE_READ}},
  };
  const OsFacts saved = g_cmnos.facts;
  g_cmnos.facts.executableMappings = true;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    g_cmnos.facts.osVersionClass = c.versionClass;
    g_mapping = RefusingCallLog();
    g_mapping.refusedBits = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    g_mapping.refusal = c.refusal;
    void* base = nullptr;
    CmnStatus status;
    {
      ScopedImportReplacement replacement("kernel32.dll", "CreateFileMappingW",
                                          reinterpret_cast<void*>(&RefuseExecutableSections));
      ASSERT_TRUE(replacement.active());
      g_mapping.original = replacement.original();
      status = MapFile(kMapRead | kMapExecute, record_, &base, G, 0);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(g_mapping.values, std::vector<unsigned long>(c.protections));
    if (c.status != 0 || status != 0) continue;
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READONLY));
    EXPECT_EQ(0, memcmp(base, bytes_.data(), G));
    EXPECT_EQ(UnmapView(base), 0u);
  }
  g_cmnos.facts = saved;
  EXPECT_TRUE(g_cmnos.viewRegistry->empty());
}

TEST_F(ViewsTest, RemapWithoutDuplicatingMovesTheViewAndItsHandle) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, 0), 0u);
  const HANDLE mapping = RegisteredMapping(base);
  void* moved = nullptr;
  ASSERT_EQ(RemapView(base, kMapRead, &moved, G + 123, 2 * G, false), 0u);
  EXPECT_EQ(0, memcmp(moved, &bytes_[2 * G], G + 123));
  EXPECT_FALSE(IsRegistered(base));
  EXPECT_FALSE(IsMappedMemory(base));
  EXPECT_EQ(RegisteredMapping(moved), mapping);
  EXPECT_EQ(UnmapView(base), 87u);
  EXPECT_EQ(UnmapView(moved), 0u);
  EXPECT_TRUE(g_cmnos.viewRegistry->empty());
}

TEST_F(ViewsTest, RemapWithDuplicatingKeepsBothViews) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, 0), 0u);
  void* second = nullptr;
  ASSERT_EQ(RemapView(base, kMapRead, &second, G, G, true), 0u);
  EXPECT_NE(RegisteredMapping(second), RegisteredMapping(base));
  EXPECT_NE(RegisteredMapping(second), nullptr);
  // Each view owns its handle: the first can go without the second.
  EXPECT_EQ(UnmapView(base), 0u);
  EXPECT_EQ(0, memcmp(second, &bytes_[G], G));
  void* third = nullptr;
  ASSERT_EQ(RemapView(second, kMapRead, &third, 123, 3 * G, false), 0u);
  EXPECT_EQ(0, memcmp(third, &bytes_[3 * G], 123));
  EXPECT_EQ(UnmapView(third), 0u);
  EXPECT_TRUE(g_cmnos.viewRegistry->empty());
}

TEST_F(ViewsTest, FailedRemapLeavesTheOldViewAlone) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, 0), 0u);
  void* untouched = reinterpret_cast<void*>(0x1234);
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(testing::Message() << "duplicate " << duplicate);
    EXPECT_EQ(RemapView(base, kMapRead, &untouched, 100, 4096, duplicate),
              static_cast<CmnStatus>(ERROR_MAPPED_ALIGNMENT));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    EXPECT_TRUE(IsRegistered(base));
    EXPECT_EQ(0, memcmp(base, bytes_.data(), G));
  }
  EXPECT_EQ(g_cmnos.viewRegistry->size(), 1u);
  EXPECT_EQ(UnmapView(base), 0u);
}

TEST_F(ViewsTest, MapFileThatCannotRegisterReleasesTheView) {
  void* base = reinterpret_cast<void*>(0x1234);
  g_refuseAllocations = 1;
  EXPECT_EQ(MapFile(kMapRead, record_, &base, G, 0), 8u);
  g_refuseAllocations = 0;
  EXPECT_EQ(base, nullptr);
  EXPECT_TRUE(g_cmnos.viewRegistry->empty());
}

// The new view is registered before the old one is given up: when that
// fails, the caller still holds a mapped, registered view.
TEST_F(ViewsTest, RemapThatCannotRegisterKeepsTheOldView) {
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, 0), 0u);
  const HANDLE mapping = RegisteredMapping(base);
  for (bool duplicate : {false, true}) {
    SCOPED_TRACE(testing::Message() << "duplicate " << duplicate);
    void* untouched = reinterpret_cast<void*>(0x1234);
    g_refuseAllocations = 1;
    EXPECT_EQ(RemapView(base, kMapRead, &untouched, G, 2 * G, duplicate), 8u);
    g_refuseAllocations = 0;
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(RegisteredMapping(base), mapping);
    EXPECT_EQ(g_cmnos.viewRegistry->size(), 1u);
    EXPECT_EQ(0, memcmp(base, bytes_.data(), G));
  }
  // The mapping handle is still good for the next re-mapping.
  void* moved = nullptr;
  ASSERT_EQ(RemapView(base, kMapRead, &moved, G, 2 * G, false), 0u);
  EXPECT_EQ(0, memcmp(moved, &bytes_[2 * G], G));
  EXPECT_EQ(UnmapView(moved), 0u);
}

TEST_F(ViewsTest, RemapOfAnUnknownBaseIs87) {
  void* out = nullptr;
  int local = 0;
  EXPECT_EQ(RemapView(&local, kMapRead, &out, G, 0, false), 87u);
  EXPECT_EQ(RemapView(nullptr, kMapRead, &out, G, 0, false), 87u);
  void* base = nullptr;
  ASSERT_EQ(MapFile(kMapRead, record_, &base, G, 0), 0u);
  EXPECT_EQ(RemapView(base, kMapRead, nullptr, G, 0, false), 87u);
  EXPECT_EQ(UnmapView(base), 0u);
}

}  // namespace
