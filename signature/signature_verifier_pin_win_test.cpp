// The verifier's answers for a file held open elsewhere (every open of the
// path must reach that file), and its refusal of an all-zero digest that a
// digest routine reported as computed.
#include "signature/signature_verifier_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cryptopp/integer.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cmnos/files/file_identity_win.h"
#include "cmnos/files/file_io_win.h"
#include "cmnos/files/generic_file_win.h"
#include "cmnos/files/views_win.h"
#include "cmnos/scoped_handle_win.h"
#include "signature/dsa/key_table.h"
#include "signature/verdict.h"
#include "signature/verification_rules.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/signed_bytes_win.h"
#include "tests/support/file_fixtures_win.h"
#include "tests/support/test_paths_win.h"
#include "tests/support/unix_link_win.h"
#include "tools/signing/development_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// original\x.dll: a signed library; copy\x.dll: the same bytes in another
// file; stage: a link to original\.
class PinnedFileTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"verifier-pin");
    ASSERT_FALSE(scratch_.empty());
    const Bytes image = ReadWholeFileBytes(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"));
    ASSERT_FALSE(image.empty());
    const Bytes signedImage = SignedWithDevelopmentKey(image, SignatureKind::BinaryV2, 5);
    for (const wchar_t* folder : {L"original", L"copy"}) {
      ASSERT_TRUE(CreateDirectoryW((scratch_ + L"\\" + folder).c_str(), nullptr));
      WriteWholeFile(scratch_ + L"\\" + folder + L"\\x.dll", signedImage);
    }
    ASSERT_TRUE(PointUnixLink(Stage(), scratch_ + L"\\original"));
  }
  void TearDown() override {
    SetVerifierFileCallsForTesting(nullptr);
    EXPECT_TRUE(RemoveUnixLink(Stage()));
    RemoveTree(scratch_);
  }

  std::wstring Stage() const { return scratch_ + L"\\stage"; }
  std::wstring Original() const { return scratch_ + L"\\original\\x.dll"; }
  std::wstring Copy() const { return scratch_ + L"\\copy\\x.dll"; }
  std::wstring Staged() const { return Stage() + L"\\x.dll"; }

  std::wstring scratch_;
};

TEST_F(PinnedFileTest, AcceptsOnlyTheFileItWasToldOf) {
  const FileIdentity original = IdentityOf(Original());
  const FileIdentity copy = IdentityOf(Copy());
  ASSERT_TRUE(original != copy);
  // Without an identity the copy verifies like the original: same bytes.
  EXPECT_TRUE(VerifyFileSignature(Copy().c_str()));
  EXPECT_TRUE(VerifyFileSignatureOf(Original().c_str(), original));
  EXPECT_TRUE(VerifyFileSignatureOf(Staged().c_str(), original));
  EXPECT_FALSE(VerifyFileSignatureOf(Copy().c_str(), original));
  EXPECT_FALSE(VerifyFileSignatureOf(Staged().c_str(), copy));
  EXPECT_FALSE(VerifyFileSignatureOf((scratch_ + L"\\missing.dll").c_str(), original));
}

// Re-points the stage link to copy\ just before the second open, the one
// that reads the signed bytes (its attribute query runs right before it).
std::wstring g_stage, g_copyFolder;
CmnStatus RepointThenQuery(const wchar_t* path, DWORD* attributes, FsRedirection redirection) {
  if (!g_stage.empty() && !PointUnixLink(g_stage, g_copyFolder)) return ERROR_GEN_FAILURE;
  g_stage.clear();
  return GetAttributes(path, attributes, redirection);
}

TEST_F(PinnedFileTest, LinkRepointedBetweenTheTwoOpensIsRefused) {
  static const GenericFileSystemCalls kRepointing{RepointThenQuery, MapFile, RemapView};
  SetVerifierFileCallsForTesting(&kRepointing);
  const FileIdentity original = IdentityOf(Original());
  g_copyFolder = scratch_ + L"\\copy";

  // Unchecked, the block found in one file and the bytes read from the other
  // agree, since the files are alike.
  g_stage = Stage();
  EXPECT_TRUE(VerifyFileSignature(Staged().c_str()));
  EXPECT_TRUE(g_stage.empty()) << "the link was not re-pointed";

  ASSERT_TRUE(PointUnixLink(Stage(), scratch_ + L"\\original"));
  g_stage = Stage();
  EXPECT_FALSE(VerifyFileSignatureOf(Staged().c_str(), original));
  EXPECT_TRUE(g_stage.empty()) << "the link was not re-pointed";
}

// With a zero digest the check reduces to v = (y^(r/s) mod p) mod q, so
// r = s = y mod q passes every key: a signature made from the public key alone.
Bytes ForgeFromPublicKey(KeySlot slot) {
  using CryptoPP::Integer;
  DsaPublicKey key;
  GetVerificationKey(slot, &key);
  const Integer q(key.q, key.qLength), y(key.y, key.yLength);
  const Integer r = (y % Integer(key.p, key.pLength)) % q;
  Bytes signature(2 * key.qLength);
  r.Encode(signature.data(), key.qLength);
  r.Encode(signature.data() + key.qLength, key.qLength);
  return signature;
}

// A digest reported as computed but all zero is refused before any key is
// asked, though the raw check would accept a signature forged from the public
// key; a nonzero digest goes on to the key check.
TEST(JudgeSignature, RefusesAnAllZeroDigestThatWasReportedAsComputed) {
  for (SignatureKind kind :
       {SignatureKind::TextV1, SignatureKind::BinaryV1, SignatureKind::TextV2, SignatureKind::BinaryV2}) {
    const VerificationRule& rule = RuleFor(kind);
    SCOPED_TRACE(rule.name);
    const KeySlot slot = rule.slots[0];
    const Bytes forged = ForgeFromPublicKey(slot);
    ASSERT_EQ(rule.signatureLength, forged.size());
    SignedAreaReading zero;
    zero.digestComputed = true;
    // The raw check accepts it: that is what the backstop keeps out.
    ASSERT_TRUE(VerifyWithKeySlot(zero.digest, rule.digestLength, forged.data(), forged.size(), slot));

    SignatureBlock block;
    block.kind = kind;
    block.SignedLength = 1;
    std::copy(forged.begin(), forged.end(), block.signature);
    EXPECT_EQ(Refusal::kZeroDigest, JudgeSignature(block, zero).refusal);

    SignedAreaReading one = zero;
    one.digest[0] = 1;
    Bytes signature;
    ASSERT_TRUE(DsaSignDigestWithDevelopmentKey(one.digest, rule.digestLength, slot, &signature));
    std::copy(signature.begin(), signature.end(), block.signature);
    EXPECT_TRUE(JudgeSignature(block, one).verified());
  }
}

}  // namespace
