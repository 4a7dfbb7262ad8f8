#include "signature/signature_verifier.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>

#include <string>
#include <vector>

#include "cmnos/files/file_io.h"
#include "tests/support/file_fixtures.h"
#include "cmnos/files/generic_file.h"
#include "cmnos/files/views.h"
#include "signature/dsa/key_table.h"
#include "signature/verification_rules.h"
#include "tests/support/build_tree.h"
#include "tests/support/signed_bytes.h"
#include "tests/support/test_paths.h"
#include "tools/signing/development_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;
using K = SignatureKind;


Bytes TextFile() {
  const std::string text = "first line\r\n\tsecond line, caf\xC3\xA9\r\nthird line\r\n";
  return Bytes(text.begin(), text.end());
}

Bytes PeFile() {
  const Bytes bytes = ReadWholeFileBytes(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"));
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

Bytes Signed(const Bytes& original, K kind, uint32_t slot) { return SignedWithDevelopmentKey(original, kind, slot); }

uint32_t PeHeaderOffset(const Bytes& image) {
  return image[0x3C] | image[0x3D] << 8 | image[0x3E] << 16 | static_cast<uint32_t>(image[0x3F]) << 24;
}

class VerifierTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"verifier");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override {
    SetVerifierFileCallsForTesting(nullptr);
    RemoveTree(scratch_);
  }

  bool VerifyBytes(const Bytes& bytes) {
    const std::wstring path = scratch_ + L"\\file" + std::to_wstring(counter_++);
    WriteWholeFile(path, bytes);
    return VerifyFileSignature(path.c_str());
  }

  std::wstring scratch_;
  int counter_ = 0;
};

struct KindCase {
  K kind;
  bool pe;  // sign the test server image rather than a text file
  uint32_t slots[3];
  uint32_t refusedSlots[3];
};

const KindCase kKinds[] = {
    {K::TextV1, false, {2, 3, 1}, {4, 0, 0}},
    {K::BinaryV1, true, {2, 1, 3}, {4, 0, 0}},
    {K::TextV2, false, {5, 6, 7}, {8, 9, 10}},
    {K::BinaryV2, true, {5, 6, 7}, {8, 9, 10}},
};

TEST_F(VerifierTest, EachKindVerifiesWithTheSlotsOfItsOrderOnly) {
  for (const KindCase& c : kKinds) {
    const Bytes original = c.pe ? PeFile() : TextFile();
    for (uint32_t slot : c.slots) {
      SCOPED_TRACE(testing::Message() << RuleFor(c.kind).name << " slot " << slot);
      EXPECT_TRUE(VerifyBytes(Signed(original, c.kind, slot)));
    }
    for (uint32_t slot : c.refusedSlots) {
      if (!slot) continue;
      SCOPED_TRACE(testing::Message() << RuleFor(c.kind).name << " slot " << slot);
      EXPECT_FALSE(VerifyBytes(Signed(original, c.kind, slot)));
    }
  }
}

TEST_F(VerifierTest, UnsignedAndEmptyFilesAreRefused) {
  EXPECT_FALSE(VerifyBytes(PeFile()));
  EXPECT_FALSE(VerifyBytes(TextFile()));
  EXPECT_FALSE(VerifyBytes(Bytes{}));
  EXPECT_FALSE(VerifyFileSignature((scratch_ + L"\\missing.dll").c_str()));
}

TEST_F(VerifierTest, ChangedSignedByteIsRefusedExceptThePeChecksum) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(RuleFor(c.kind).name);
    const Bytes original = c.pe ? PeFile() : TextFile();
    const Bytes good = Signed(original, c.kind, c.slots[0]);
    // A byte that TextV1's filter keeps: a letter of the text or a header byte.
    for (size_t offset : {size_t{2}, original.size() / 2, original.size() - 3}) {
      Bytes changed = good;
      changed[offset] ^= 0x01;
      if (c.kind == K::TextV1 && (changed[offset] < 0x20 || changed[offset] > 0x7F)) continue;
      SCOPED_TRACE(offset);
      EXPECT_FALSE(VerifyBytes(changed));
    }
    // A changed signature byte.
    Bytes badSignature = good;
    badSignature[original.size() + (c.kind == K::TextV1 || c.kind == K::TextV2 ? 9 : 1)] ^= 0x04;
    EXPECT_FALSE(VerifyBytes(badSignature));
  }
  // The four checksum bytes of the PE optional header do not count for the
  // version 2 kinds, and do for BinaryV1.
  const Bytes image = PeFile();
  const size_t checksum = PeHeaderOffset(image) + 88;
  for (K kind : {K::BinaryV2, K::BinaryV1}) {
    Bytes changed = Signed(image, kind, kind == K::BinaryV2 ? 6 : 2);
    changed[checksum] ^= 0x5A;
    changed[checksum + 3] ^= 0x11;
    EXPECT_EQ(kind == K::BinaryV2, VerifyBytes(changed)) << RuleFor(kind).name;
  }
}

TEST_F(VerifierTest, TextV1IgnoresLineEndsTabsAndNonAsciiBytes) {
  const Bytes good = Signed(TextFile(), K::TextV1, 2);
  const std::string signedText(good.begin(), good.end());
  std::string changed;
  for (char c : signedText.substr(0, TextFile().size()))
    if (c != '\r' && c != '\t' && static_cast<unsigned char>(c) < 0x80) changed += c;
  changed += "\x01\xFF";
  changed += signedText.substr(TextFile().size());
  EXPECT_TRUE(VerifyBytes(Bytes(changed.begin(), changed.end())));
  // TextV2 digests every byte: the same change refuses it.
  const Bytes v2 = Signed(TextFile(), K::TextV2, 5);
  std::string v2Text(v2.begin(), v2.end());
  v2Text.erase(v2Text.find('\r'), 1);
  EXPECT_FALSE(VerifyBytes(Bytes(v2Text.begin(), v2Text.end())));
}

// Over a PE image the text-v1 digest leaves the code unsigned: the file is
// refused even though its slot accepts the signature. Text that happens to
// begin with "MZ" is a file beginning with "MZ" too; the other forms are not
// touched by the rule.
TEST_F(VerifierTest, TextV1OverAFileBeginningWithMzIsRefused) {
  Bytes mzText = TextFile();
  mzText[0] = 'M';
  mzText[1] = 'Z';
  static const struct {
    const char* name;
    K kind;
    uint32_t slot;
    bool pe;
    bool mz;
    bool verified;
  } kCases[] = {
      {"text-v1, PE image", K::TextV1, 2, true, false, false},
      {"text-v1, text beginning with MZ", K::TextV1, 2, false, true, false},
      {"text-v1, text", K::TextV1, 2, false, false, true},
      {"text-v2, PE image", K::TextV2, 5, true, false, true},
      {"binary-v1, PE image", K::BinaryV1, 2, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes original = c.pe ? PeFile() : c.mz ? mzText : TextFile();
    EXPECT_EQ(c.verified, VerifyBytes(Signed(original, c.kind, c.slot)));
  }
}

TEST_F(VerifierTest, BytesAfterTheBlockWithinTheLimitsDoNotMatter) {
  Bytes text = Signed(TextFile(), K::TextV2, 7);
  text.insert(text.end(), 100, ' ');
  EXPECT_TRUE(VerifyBytes(text));

  // A certificate table after a BinaryV2 block, 4 bytes of alignment between.
  // The header names the table before signing, as the signed bytes include it.
  Bytes unsignedImage = PeFile();
  const uint32_t table = static_cast<uint32_t>(unsignedImage.size() + kBinaryV2BlockSize + 4);
  const size_t entry = PeHeaderOffset(unsignedImage) + 152;
  for (int i = 0; i < 4; ++i) unsignedImage[entry + i] = static_cast<uint8_t>(table >> (8 * i));
  Bytes image = Signed(unsignedImage, K::BinaryV2, 5);
  image.insert(image.end(), 4, 0);
  ASSERT_EQ(table, image.size());
  image.insert(image.end(), 64, 0xAB);
  EXPECT_TRUE(VerifyBytes(image));
}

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
