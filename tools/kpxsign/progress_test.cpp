/*
 * Checks the exact progress line for fixed inputs, and the escaping and key order of the JSON
 * helpers.
 */
#include "tools/kpxsign/progress.h"

#include <gtest/gtest.h>

#include "tools/kpxsign/json_text.h"

namespace {

// The first case has zero seconds and an empty name, so the rate is 0.0 and no name part is added.
// The last case has a name longer than 40 characters, so only its final 40 follow the "...".
TEST(ProgressLine, FilesRateAndTheFileAtWork) {
  static const struct {
    size_t done, total;
    uint64_t bytes;
    double seconds;
    const char* current;
    const char* line;
  } kCases[] = {
      {0, 500, 0, 0.0, "", "0/500 files, 0.0 MB/s"},
      {3, 10, 25000000, 2.0, "a.dll", "3/10 files, 12.5 MB/s, a.dll"},
      {10, 10, 1000000, 0.5, "dir/b.exe", "10/10 files, 2.0 MB/s, dir/b.exe"},
      {1, 2, 0, 1.0, "release/x86/a-very-long-folder-name/and-a-longer-file-name.dll",
       "1/2 files, 0.0 MB/s, ...g-folder-name/and-a-longer-file-name.dll"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.line, ProgressLine(c.done, c.total, c.bytes, c.seconds, c.current));
  }
}

TEST(JsonText, StringsAreEscapedAndObjectsKeepTheirOrder) {
  EXPECT_EQ("\"a\\\"b\\\\c\\u000a\\u0001\\u007f\"", JsonString("a\"b\\c\n\x01\x7f"));
  // Keys come out in the order they were added, and Raw puts its text in unquoted.
  EXPECT_EQ("{\"path\":\"x\",\"n\":3,\"ok\":true,\"none\":null,\"notes\":[\"a\",\"b\"],\"raw\":[{}]}",
            JsonObject()
                .Add("path", "x")
                .Add("n", uint64_t{3})
                .Add("ok", true)
                .Null("none")
                .Add("notes", std::vector<std::string>{"a", "b"})
                .Raw("raw", JsonArray({"{}"}))
                .Text());
}

}  // namespace
