// How the verifier reads the signed bytes: the buffered window, the heap
// copy, lengths beyond 32 bits, and bytes that vanish or fault while read.
#include "signature/signature_verifier_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <string>
#include <vector>

#include "cmnos/files/file_io_win.h"
#include "cmnos/files/generic_file_win.h"
#include "cmnos/files/views_win.h"
#include "signature/dsa/key_table.h"
#include "signature/verification_rules.h"
#include "tests/support/file_fixtures_win.h"
#include "tests/support/verifier_fixture_win.h"

namespace {

using namespace verifier_fixture;

// The file object's own buffered window: with mappings refused it serves the
// signed bytes in place, so the verifier never needs its heap copy here.
TEST_F(VerifierTest, BufferedWindowGivesTheSameAnswers) {
  static const GenericFileSystemCalls kNoMapping = [] {
    GenericFileSystemCalls calls{GetAttributes, MapFile, RemapView};
    calls.mapFile = [](MapAccessMode, FileHandleRecord*, void**, uint32_t, uint64_t) -> CmnStatus {
      return ERROR_NOT_ENOUGH_MEMORY;
    };
    return calls;
  }();
  SetVerifierFileCallsForTesting(&kNoMapping);
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(RuleFor(c.kind).name);
    const Bytes good = Signed(c.pe ? PeFile() : TextFile(), c.kind, c.slots[1]);
    EXPECT_TRUE(VerifyBytes(good));
    Bytes changed = good;
    changed[5] ^= 0x02;
    EXPECT_FALSE(VerifyBytes(changed));
  }
}

// The verifier's heap copy: the first window maps, but the larger one that a
// view of all the signed bytes needs does not (as in a fragmented address
// space), so the view fails and the bytes are read through the window into a
// heap buffer.
struct HeapPathCalls {
  static int refusedViews;
  static int remaps;
  static CmnStatus MapUpToTheDefaultWindow(MapAccessMode mode, FileHandleRecord* record, void** base,
                                           uint32_t length, uint64_t offset) {
    if (length > CGenericFile::kDefaultWindowLimit) {
      ++refusedViews;
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    return MapFile(mode, record, base, length, offset);
  }
  static CmnStatus CountRemaps(void* base, MapAccessMode mode, void** newBase, uint32_t length, uint64_t offset,
                               bool duplicate) {
    ++remaps;
    return RemapView(base, mode, newBase, length, offset, duplicate);
  }
};
int HeapPathCalls::refusedViews = 0;
int HeapPathCalls::remaps = 0;

TEST_F(VerifierTest, HeapCopyGivesTheSameAnswers) {
  static const GenericFileSystemCalls kLargeViewsRefused{GetAttributes, &HeapPathCalls::MapUpToTheDefaultWindow,
                                                         &HeapPathCalls::CountRemaps};
  SetVerifierFileCallsForTesting(&kLargeViewsRefused);
  const Bytes original = PatternBytes(CGenericFile::kDefaultWindowLimit + 3 * 4096 + 17, 5);
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(RuleFor(c.kind).name);
    HeapPathCalls::refusedViews = HeapPathCalls::remaps = 0;
    const Bytes good = Signed(original, c.kind, c.slots[2]);
    EXPECT_TRUE(VerifyBytes(good));
    EXPECT_EQ(HeapPathCalls::refusedViews, 1);
    EXPECT_GT(HeapPathCalls::remaps, 0);
    // A signed byte beyond the first window still counts.
    Bytes changed = good;
    changed[original.size() - 2] ^= 0x20;
    EXPECT_FALSE(VerifyBytes(changed));
  }
}

// A block whose signed bytes reach 4 GiB is refused. Its signature is good for
// the bytes that a length cut to 32 bits would select.
TEST_F(VerifierTest, SignedLengthOf4GiBOrMoreIsRefused) {
  const Bytes content = TextFile();
  const Bytes signedContent = Signed(content, K::BinaryV1, 2);
  const Bytes block(signedContent.begin() + content.size(), signedContent.end());
  ASSERT_TRUE(VerifyBytes(signedContent));

  const std::wstring path = scratch_ + L"\\large.bin";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  LARGE_INTEGER blockOffset;
  blockOffset.QuadPart = (LONGLONG{1} << 32) + static_cast<LONGLONG>(content.size());
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  SetFilePointerEx(file, blockOffset, nullptr, FILE_BEGIN) &&
                  WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok);
  EXPECT_FALSE(VerifyFileSignature(path.c_str()));
}

// The file shrinks under the verifier's view, after the block was found: the
// digest faults part-way through the signed bytes and the file is refused.
std::wstring g_shrinkingFile;
bool g_shrank = false;
CmnStatus MapThenShrink(MapAccessMode mode, FileHandleRecord* record, void** base, uint32_t length,
                        uint64_t offset) {
  const CmnStatus status = MapFile(mode, record, base, length, offset);
  if (status == 0 && !g_shrank) g_shrank = TruncateFromOutside(g_shrinkingFile, 2 * 4096);
  return status;
}

TEST_F(VerifierTest, FileThatShrinksUnderTheViewIsRefused) {
  static const GenericFileSystemCalls kShrinking{GetAttributes, &MapThenShrink, RemapView};
  for (K kind : {K::BinaryV1, K::BinaryV2}) {
    SCOPED_TRACE(RuleFor(kind).name);
    const Bytes good = Signed(PatternBytes(8 * 4096 + 100, 9), kind, kind == K::BinaryV1 ? 2 : 5);
    g_shrinkingFile = scratch_ + L"\\shrinking" + std::to_wstring(counter_++);
    WriteWholeFile(g_shrinkingFile, good);
    ASSERT_TRUE(VerifyFileSignature(g_shrinkingFile.c_str()));
    g_shrank = false;
    SetVerifierFileCallsForTesting(&kShrinking);
    const bool verified = VerifyFileSignature(g_shrinkingFile.c_str());
    SetVerifierFileCallsForTesting(nullptr);
    if (!g_shrank) GTEST_SKIP() << "cannot truncate a mapped file here";
    EXPECT_FALSE(verified);
  }
}

// With a zero digest the check reduces to v = (y^u2 mod p) mod q: pick t,
// r = (y^t mod p) mod q and s = r / t mod q, and every key accepts (r, s).
Bytes ForgeForZeroDigest(KeySlot slot) {
  using CryptoPP::Integer;
  DsaPublicKey key;
  GetVerificationKey(slot, &key);
  const Integer p(key.p, key.pLength), q(key.q, key.qLength), y(key.y, key.yLength);
  const Integer t(12345);
  const Integer r = a_exp_b_mod_c(y, t, p) % q;
  const Integer s = (r * t.InverseMod(q)) % q;
  Bytes signature(2 * key.qLength);
  r.Encode(signature.data(), key.qLength);
  s.Encode(signature.data() + key.qLength, key.qLength);
  return signature;
}

TEST(VerifySignedBytes, RefusesWhenTheDigestCannotBeComputed) {
  // Signed bytes that fault when read: a page with no access.
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
  ASSERT_NE(nullptr, page);
  static constexpr struct {
    K kind;
    KeySlot slot;  // the first slot of the kind's order
  } kCases[] = {{K::TextV1, 2}, {K::BinaryV1, 2}, {K::TextV2, 5}, {K::BinaryV2, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(RuleFor(c.kind).name);
    const Bytes forged = ForgeForZeroDigest(c.slot);
    const uint8_t zeroDigest[32] = {};
    // The forgery works on the raw check: that is what a silent zero digest would let through.
    ASSERT_TRUE(VerifyWithKeySlot(zeroDigest, forged.size() == 40 ? 16 : 32, forged.data(), forged.size(), c.slot));
    SignatureBlock block;
    block.kind = c.kind;
    std::copy(forged.begin(), forged.end(), block.signature);
    EXPECT_FALSE(VerifySignedBytes(block, static_cast<const uint8_t*>(page), 4096));
  }
  VirtualFree(page, 0, MEM_RELEASE);
}

}  // namespace
