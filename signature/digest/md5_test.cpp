#include "signature/digest/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/digest_runtime_stand_in.h"
#include "tests/support/hex.h"

namespace {

TEST(Md5, GivesTheReferenceSuiteDigests) {
  static constexpr struct {
    const char* message;
    const char* digest;
  } kCases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  static constexpr size_t kPieces[] = {0, 1, 63, 65};  // 0: one piece
  for (const auto& c : kCases) {
    const std::string message = c.message;
    for (size_t piece : kPieces) {
      SCOPED_TRACE(testing::Message() << '"' << c.message << "\" in pieces of " << piece);
      Md5Context context;
      Md5Init(&context);
      const size_t step = piece ? piece : message.size() + 1;
      for (size_t at = 0; at < message.size(); at += step)
        Md5Update(&context, message.data() + at, std::min(step, message.size() - at));
      uint8_t digest[16];
      Md5Final(&context, digest);
      EXPECT_EQ(ToHex(digest, 16), c.digest);
    }
  }
}

TEST(Md5, LongMessageAndContextWipe) {
  const std::string million(1000000, 'a');
  uint8_t digest[16];
  Md5(million.data(), million.size(), digest);
  EXPECT_EQ(ToHex(digest, 16), "7707d6ae4e027c70eea2a935c2296f21");

  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, "abc", 3);
  Md5Final(&context, digest);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&context);
  EXPECT_EQ(std::string(raw, raw + sizeof(context)), std::string(sizeof(context), '\0'));
}

}  // namespace
