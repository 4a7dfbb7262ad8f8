// The signing tool as its users run it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/build_tree_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/test_paths_win.h"
#include "tools/kpxsign/file_bytes.h"
#include "tests/support/signing_fixtures.h"

namespace {

class KpxsignTest : public testing::Test {
 protected:
  void SetUp() override {
    scratch_ = MakeScratchFolder(L"kpxsign");
    ASSERT_FALSE(scratch_.empty());
  }
  void TearDown() override { RemoveTree(scratch_); }

  uint32_t Run(const std::wstring& arguments) {
    ChildResult result = RunChild(Quoted(BuildTreePath(L"tools/kpxsign/kpxsign.exe")) + L" " + arguments, scratch_);
    EXPECT_TRUE(result.finished);
    return result.exitCode;
  }

  std::wstring Write(const std::wstring& name, const std::string& text) {
    const std::wstring path = scratch_ + L"\\" + name;
    std::string error;
    EXPECT_TRUE(WriteFileAtomically(path, std::vector<uint8_t>(text.begin(), text.end()), false, &error));
    return path;
  }

  std::vector<uint8_t> Read(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, &bytes);
    return bytes;
  }

  // Runs each command line, expecting its status, with the named files of the
  // scratch folder unchanged and no temporary file left behind.
  struct StatusCase {
    const wchar_t* arguments;
    uint32_t status;
  };
  template <size_t N>
  void ExpectStatusesTouchingNothing(const StatusCase (&cases)[N], const std::vector<std::wstring>& watched) {
    std::vector<std::vector<uint8_t>> before;
    for (const auto& name : watched) before.push_back(Read(scratch_ + L"\\" + name));
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
      EXPECT_EQ(c.status, Run(c.arguments));
      for (size_t i = 0; i < watched.size(); ++i) EXPECT_EQ(before[i], Read(scratch_ + L"\\" + watched[i]));
      EXPECT_TRUE(FilesMatching(scratch_, L"*.kpxsign-partial").empty());
    }
  }

  std::wstring scratch_;
};

TEST_F(KpxsignTest, SignsEachFormAndVerifiesIt) {
  static const struct {
    const wchar_t* form;
    const wchar_t* slot;
  } kCases[] = {
      {L"binary-v1", L"1"}, {L"binary-v2", L"7"}, {L"text-v1", L"2"}, {L"text-v2", L"6"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.form)));
    const std::wstring file = Write(L"file.txt", "some text\r\n");
    EXPECT_EQ(1u, Run(L"verify file.txt"));
    EXPECT_EQ(0u, Run(std::wstring(L"sign --form ") + c.form + L" --dev-slot " + c.slot + L" file.txt"));
    EXPECT_EQ(0u, Run(L"verify file.txt"));
  }
  // Signing to another file leaves the input as it was.
  const std::wstring input = Write(L"in.bin", "payload");
  EXPECT_EQ(0u, Run(L"sign --form binary-v2 --dev-slot 5 --out out.bin in.bin"));
  EXPECT_EQ(7u, Read(input).size());
  EXPECT_EQ(0u, Run(L"verify out.bin"));
}

TEST_F(KpxsignTest, NewKeyAndKeyTable) {
  EXPECT_EQ(0u, Run(L"keygen --size 1024 --out small.key"));
  EXPECT_EQ(3u, Run(L"keygen --size 1024 --out small.key"));  // never overwrites a key
  Write(L"file.bin", "data");
  EXPECT_EQ(0u, Run(L"sign --form binary-v1 --key small.key file.bin"));
  // Our own key is not in the program's table.
  EXPECT_EQ(1u, Run(L"verify file.bin"));
  // A table of ten keys, each in the size its slot takes.
  std::wstring keys;
  for (int slot = 1; slot <= 10; ++slot)
    keys += L" " + SourceTreePath(L"tools/keys/dev/slot" + std::wstring(slot < 10 ? L"0" : L"") +
                                 std::to_wstring(slot) + L".key");
  EXPECT_EQ(0u, Run(L"keytable --out table.inc" + keys));
  const std::vector<uint8_t> table = Read(scratch_ + L"\\table.inc");
  const std::string text(table.begin(), table.end());
  EXPECT_NE(std::string::npos, text.find("kSlot10Y"));
}

TEST_F(KpxsignTest, BadInputsEndWithClearStatusesAndTouchNothing) {
  Write(L"file.bin", "content");
  Write(L"garbage.key", "p = 12\nq = zz\n");
  Write(L"plain.txt", "unsigned text\r\n");
  EXPECT_EQ(0u, Run(L"sign --form binary-v2 --dev-slot 5 file.bin"));
  static const StatusCase kCases[] = {
      {L"", 2},
      {L"frobnicate", 2},
      {L"sign --form binary-v3 --dev-slot 5 file.bin", 2},
      {L"sign --form binary-v2 file.bin", 4},
      {L"sign --form binary-v2 --dev-slot 5 missing.bin", 3},
      {L"sign --form binary-v2 --key missing.key file.bin", 4},
      {L"sign --form binary-v2 --key garbage.key file.bin", 4},
      {L"sign --form binary-v2 --dev-slot 1 file.bin", 4},  // a 1024-bit key for a version 2 form
      {L"sign --form binary-v2 --dev-slot 5 file.bin", 5},  // already signed
      {L"sign --form text-v1 --dev-slot 2 file.bin", 5},
      {L"verify missing.bin", 3},
      {L"keygen --size 512 --out x.key", 2},
      {L"keytable --out t.inc a.key", 2},
      // A misspelt, missing, repeated or foreign option: refused before any file is opened.
      {L"sign --form text-v2 --dev-slot 5 --ouput b.txt plain.txt", 2},
      {L"sign --form text-v2 --dev-slot 5 plain.txt --out", 2},
      {L"sign --form text-v2 --form text-v1 --dev-slot 5 plain.txt", 2},
      {L"verify --out b.txt file.bin", 2},
  };
  ExpectStatusesTouchingNothing(kCases, {L"file.bin", L"plain.txt"});
  EXPECT_TRUE(FilesMatching(scratch_, L"b.txt").empty());
}

TEST_F(KpxsignTest, TextV1SignsTextOnly) {
  const std::wstring binary = Write(L"branch.txt", std::string("cmp eax, 1\r\n\x0F\x84 target\r\n"));
  const std::vector<uint8_t> before = Read(binary);
  EXPECT_EQ(5u, Run(L"sign --form text-v1 --dev-slot 2 branch.txt"));
  EXPECT_EQ(before, Read(binary));
  EXPECT_EQ(0u, Run(L"sign --form text-v2 --dev-slot 5 branch.txt"));  // text-v2 digests every byte

  // Why: a control byte slipped into a text-v1-signed file leaves it verified.
  Write(L"note.txt", "key = value\r\n");
  EXPECT_EQ(0u, Run(L"sign --form text-v1 --dev-slot 2 note.txt"));
  std::vector<uint8_t> changed = Read(scratch_ + L"\\note.txt");
  changed.insert(changed.begin() + 3, 0x01);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(scratch_ + L"\\note.txt", changed, false, &error));
  EXPECT_EQ(0u, Run(L"verify note.txt"));
}

// binary-v1 alone over a PE image is an MD5-only signature: refused unless
// asked for. Text files and the pair sign as before; verification is unchanged.
TEST_F(KpxsignTest, Md5OnlySignatureOfPeImageNeedsAllowMd5) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(scratch_ + L"\\server.dll",
                                  Read(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll")), false, &error));
  Write(L"plain.txt", "unsigned text\r\n");
  static const StatusCase kRefused[] = {
      {L"sign --form binary-v1 --dev-slot 1 server.dll", 5},
      {L"sign --form binary-v1 --dev-slot 2 --cert-table-size 1432 server.dll", 5},
      {L"sign --form binary-v1 --dev-slot 1 --out copy.dll server.dll", 5},
      {L"sign --form binary-v1 --dev-slot 1 --allow-md5 --allow-md5 server.dll", 2},
  };
  ExpectStatusesTouchingNothing(kRefused, {L"server.dll", L"plain.txt"});
  EXPECT_TRUE(FilesMatching(scratch_, L"copy.dll").empty());
  static const struct {
    const wchar_t* arguments;
    const wchar_t* file;
  } kSigned[] = {
      {L"sign --form binary-v1 --dev-slot 1 --allow-md5 --out v1.dll server.dll", L"v1.dll"},
      {L"sign --form binary-v1 --dev-slot 1 plain.txt", L"plain.txt"},
      {L"sign --form binary-v2+binary-v1 --dev-slot 5 --v1-dev-slot 1 --out pair.dll server.dll", L"pair.dll"},
  };
  for (const auto& c : kSigned) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.arguments)));
    EXPECT_EQ(0u, Run(c.arguments));
    EXPECT_EQ(0u, Run(std::wstring(L"verify ") + c.file));
  }
}

// A PE image's certificate table reserved before signing, read back after an
// Authenticode signer added it, and every bad input of the two.
TEST_F(KpxsignTest, CertificateTableReservation) {
  std::vector<uint8_t> server = Read(BuildTreePath(L"tests/support/com_servers/testcom_ok.dll"));
  ASSERT_FALSE(server.empty());
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(scratch_ + L"\\server.dll", server, false, &error));
  EXPECT_EQ(0u, Run(L"sign --form binary-v2 --dev-slot 5 --cert-table-size 1432 --out reserved.dll server.dll"));
  EXPECT_EQ(0u, Run(L"verify reserved.dll"));
  // An Authenticode signer writes its 1432 bytes where the header points.
  std::vector<uint8_t> tabled = Read(scratch_ + L"\\reserved.dll");
  EXPECT_EQ(0u, tabled.size() % 8);
  const std::vector<uint8_t> table = MakeTestCertificateTable(1432);
  tabled.insert(tabled.end(), table.begin(), table.end());
  ASSERT_TRUE(WriteFileAtomically(scratch_ + L"\\tabled.dll", tabled, false, &error));
  EXPECT_EQ(0u, Run(L"verify tabled.dll"));
  EXPECT_EQ(0u, Run(L"cert-table-size tabled.dll"));
  Write(L"text.bin", "no PE image here");

  static const StatusCase kCases[] = {
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 1432 text.bin", 6},
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 0 server.dll", 2},
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 2147483656 server.dll", 2},
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 1430 server.dll", 2},
      {L"sign --form text-v2 --dev-slot 5 --cert-table-size 1432 server.dll", 2},
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 1432 tabled.dll", 7},
      {L"sign --form binary-v2 --dev-slot 5 --cert-table-size 1432 reserved.dll", 7},
      {L"sign --form binary-v2 --dev-slot 5 tabled.dll", 7},
      {L"sign --form binary-v2+binary-v1 --dev-slot 5 --cert-table-size 1432 server.dll", 4},  // no --v1 key
      {L"sign --form binary-v2 --dev-slot 5 --v1-dev-slot 2 server.dll", 2},
      {L"cert-table-size text.bin", 6},
      {L"cert-table-size server.dll", 7},
      {L"cert-table-size reserved.dll", 7},
      {L"zero-checksum text.bin", 6},
  };
  ExpectStatusesTouchingNothing(kCases, {L"server.dll", L"reserved.dll", L"tabled.dll", L"text.bin"});
  // Both blocks with one reservation; the checksum goes back to the 0 it was signed with.
  EXPECT_EQ(0u, Run(L"sign --form binary-v2+binary-v1 --dev-slot 5 --v1-dev-slot 2 --cert-table-size 1432 "
                    L"--out pair.dll server.dll"));
  EXPECT_EQ(0u, Run(L"verify pair.dll"));
  EXPECT_EQ(0u, Run(L"zero-checksum pair.dll"));
}

}  // namespace
