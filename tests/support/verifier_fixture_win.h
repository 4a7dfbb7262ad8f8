// The verifier's tests over real files: signed text and PE inputs, and a
// fixture that writes bytes to a scratch file and asks the verifier about it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "signature/signature_block.h"
#include "signature/signature_verifier_win.h"
#include "tests/support/build_tree_win.h"
#include "tests/support/signed_bytes_win.h"
#include "tests/support/test_paths_win.h"

namespace verifier_fixture {

using Bytes = std::vector<uint8_t>;
using K = SignatureKind;

inline Bytes TextFile() {
  const std::string text = "first line\r\n\tsecond line, caf\xC3\xA9\r\nthird line\r\n";
  return Bytes(text.begin(), text.end());
}

inline Bytes PeFile() {
  const Bytes bytes = ReadWholeFileBytes(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"));
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

inline Bytes Signed(const Bytes& original, K kind, uint32_t slot) { return SignedWithDevelopmentKey(original, kind, slot); }

inline uint32_t PeHeaderOffset(const Bytes& image) {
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

inline const KindCase kKinds[] = {
    {K::TextV1, false, {2, 3, 1}, {4, 0, 0}},
    {K::BinaryV1, true, {2, 1, 3}, {4, 0, 0}},
    {K::TextV2, false, {5, 6, 7}, {8, 9, 10}},
    {K::BinaryV2, true, {5, 6, 7}, {8, 9, 10}},
};

}  // namespace verifier_fixture
