/*
 * Checks that FindNonTextByte reports the first offending offset, and that DescribeNonTextByte
 * names the offset and the right reason, for printable text, empty input, control bytes, DEL and
 * UTF-8.
 */
#include "tools/kpxsign/text_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The zero-byte case is built with an explicit length of 5 so the embedded NUL stays in the
// string; in the last case only the first of several bytes, offset 1, is reported.
TEST(TextForm, FirstByteTheTextV1DigestWouldLeaveUnsigned) {
  static const struct {
    const char* name;
    std::string bytes;
    bool found;
    uint64_t offset;
    const char* why;
  } kCases[] = {
      {"printable, tab and line ends", "key = value\tcomment ~\r\nnext line\n", false, 0, ""},
      {"empty", "", false, 0, ""},
      {"zero byte", std::string("ab\0cd", 5), true, 2, "control byte"},
      {"branch opcode", "text\x0F\x84", true, 4, "control byte"},
      {"DEL", "abc\x7F", true, 3, "DEL"},
      {"UTF-8", "caf\xC3\xA9", true, 3, "non-ASCII"},
      {"vertical tab, first of several", "a\x0B\x80", true, 1, "control byte"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const NonTextByte byte = FindNonTextByte(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(c.found, byte.found);
    if (!c.found) continue;
    EXPECT_EQ(c.offset, byte.offset);
    const std::string text = DescribeNonTextByte(byte);
    EXPECT_NE(std::string::npos, text.find("offset " + std::to_string(c.offset))) << text;
    EXPECT_NE(std::string::npos, text.find(c.why)) << text;
  }
}

}  // namespace
