/*
 * Checks how wide paths become byte names, then that OpenFile reaches a real file whose name holds
 * a non-UTF-8 byte.
 */
#include "tools/signing/open_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

TEST(PosixPathBytes, WidenedBytesComeBackAndWiderUnitsBecomeUtf8) {
  static const struct {
    const wchar_t* path;
    const char* bytes;
  } kCases[] = {
      {L"dir/file.dll", "dir/file.dll"},
      {L"caf\u00e9", "caf\xe9"},  // a byte of a non-UTF-8 name, widened as it came
      {L"\u0100", "\xc4\x80"},
      {L"\u20ac", "\xe2\x82\xac"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.bytes, PosixPathBytes(c.path));
  }
}

TEST(PosixPathBytes, OpenFileReachesTheNamedFile) {
  // The 0xE9 byte makes this name invalid as UTF-8, so the open succeeds only if that byte comes
  // back unchanged.
  char name[] = "/tmp/kpxsign-open-\xe9-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(3, write(fd, "key", 3));
  close(fd);
  std::wstring wide;
  // Each byte is widened as the native tools do, through unsigned char so that 0xE9 is not
  // sign-extended.
  for (const char* c = name; *c; ++c) wide += static_cast<wchar_t>(static_cast<unsigned char>(*c));
  std::FILE* file = OpenFile(wide, "rb");
  ASSERT_NE(file, nullptr);
  char text[4] = {};
  EXPECT_EQ(3u, std::fread(text, 1, 3, file));
  EXPECT_STREQ("key", text);
  std::fclose(file);
  unlink(name);
  EXPECT_EQ(nullptr, OpenFile(wide, "rb"));
}

}  // namespace
