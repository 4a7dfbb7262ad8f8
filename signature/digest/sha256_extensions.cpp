#include "signature/digest/sha256_extensions.h"

#include <cstring>

#include "signature/digest/sha256_constants.h"

namespace {

// "abc" and the 56-byte message of FIPS 180-4's examples, and the states that
// follow them (their digests).
constexpr char kOneBlockMessage[] = "abc";
constexpr uint32_t kOneBlockState[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                        0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
constexpr char kTwoBlockMessage[] = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
constexpr uint32_t kTwoBlockState[8] = {0x248d6a61, 0xd20638b8, 0xe5c02693, 0x0c3e6039,
                                        0xa33ce459, 0x64ff2167, 0xf6ecedd4, 0x19db06c1};

struct SelfTest {
  Sha256TransformFn transform;
  bool passed;
};

// Pads a message of fewer than 120 bytes to whole blocks; returns the count.
size_t PadMessage(const char* message, uint8_t (&blocks)[128]) {
  const size_t length = std::strlen(message);
  std::memset(blocks, 0, sizeof(blocks));
  std::memcpy(blocks, message, length);
  blocks[length] = 0x80;
  const size_t count = length + 9 <= 64 ? 1 : 2;
  const uint32_t bits = static_cast<uint32_t>(length * 8);
  uint8_t* end = blocks + 64 * count;
  end[-2] = static_cast<uint8_t>(bits >> 8);
  end[-1] = static_cast<uint8_t>(bits);
  return count;
}

bool GivesState(Sha256TransformFn transform, const char* message, const uint32_t (&expected)[8]) {
  uint8_t blocks[128];
  const size_t count = PadMessage(message, blocks);
  Sha256Context context{};
  std::memcpy(context.state, kSha256Initial, sizeof(context.state));
  transform(&context, blocks, count);
  return std::memcmp(context.state, expected, sizeof(expected)) == 0;
}

uint32_t RunSelfTest(void* user) {
  auto* test = static_cast<SelfTest*>(user);
  test->passed = GivesState(test->transform, kOneBlockMessage, kOneBlockState) &&
                 GivesState(test->transform, kTwoBlockMessage, kTwoBlockState);
  return 0;
}

}  // namespace

bool Sha256TransformPassesSelfTest(Sha256TransformFn transform, GuardedInvokerFn invoke) {
  if (!transform || !invoke) return false;
  SelfTest test{transform, false};
  const GuardedCallback call{&RunSelfTest, &test};
  return invoke(&call) == 0 && test.passed;
}

bool SetDigestShaExtensions(bool reported) {
  DigestRuntime runtime = GetDigestRuntime();
  runtime.shaExtensions =
      reported && Sha256TransformPassesSelfTest(&Sha256TransformShaExtensions, runtime.invokeGuarded);
  ReplaceDigestRuntime(runtime);
  return runtime.shaExtensions;
}
