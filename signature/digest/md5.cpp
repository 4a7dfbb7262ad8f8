#include "signature/digest/md5.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadLittleEndian(const uint8_t* p) {
  uint32_t value;
  std::memcpy(&value, p, 4);  // the target is little-endian
  return value;
}

// Each step keeps the part that does not depend on the newest word (b) off
// the dependency chain: the message word, the constant and, where the
// function allows, the terms of c and d are added to a first.
#define MD5_F(a, b, c, d, x, s, t) \
  a += (x) + (t);                  \
  a += ((c ^ d) & b) ^ d;          \
  a = Rotl(a, s) + b
#define MD5_G(a, b, c, d, x, s, t) \
  a += (x) + (t) + (c & ~d);       \
  a += b & d;                      \
  a = Rotl(a, s) + b
#define MD5_H(a, b, c, d, x, s, t) \
  a += (x) + (t);                  \
  a += (c ^ d) ^ b;                \
  a = Rotl(a, s) + b
#define MD5_I(a, b, c, d, x, s, t) \
  a += (x) + (t);                  \
  a += c ^ (b | ~d);               \
  a = Rotl(a, s) + b

// The four rounds of one block, sixteen steps each, over its words at p.
#define X(i) LoadLittleEndian(p + 4 * (i))
__attribute__((always_inline)) inline void RoundF(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                     const uint8_t* p) {
  MD5_F(a, b, c, d, X(0), 7, 0xd76aa478);
  MD5_F(d, a, b, c, X(1), 12, 0xe8c7b756);
  MD5_F(c, d, a, b, X(2), 17, 0x242070db);
  MD5_F(b, c, d, a, X(3), 22, 0xc1bdceee);
  MD5_F(a, b, c, d, X(4), 7, 0xf57c0faf);
  MD5_F(d, a, b, c, X(5), 12, 0x4787c62a);
  MD5_F(c, d, a, b, X(6), 17, 0xa8304613);
  MD5_F(b, c, d, a, X(7), 22, 0xfd469501);
  MD5_F(a, b, c, d, X(8), 7, 0x698098d8);
  MD5_F(d, a, b, c, X(9), 12, 0x8b44f7af);
  MD5_F(c, d, a, b, X(10), 17, 0xffff5bb1);
  MD5_F(b, c, d, a, X(11), 22, 0x895cd7be);
  MD5_F(a, b, c, d, X(12), 7, 0x6b901122);
  MD5_F(d, a, b, c, X(13), 12, 0xfd987193);
  MD5_F(c, d, a, b, X(14), 17, 0xa679438e);
  MD5_F(b, c, d, a, X(15), 22, 0x49b40821);
}

__attribute__((always_inline)) inline void RoundG(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                     const uint8_t* p) {
  MD5_G(a, b, c, d, X(1), 5, 0xf61e2562);
  MD5_G(d, a, b, c, X(6), 9, 0xc040b340);
  MD5_G(c, d, a, b, X(11), 14, 0x265e5a51);
  MD5_G(b, c, d, a, X(0), 20, 0xe9b6c7aa);
  MD5_G(a, b, c, d, X(5), 5, 0xd62f105d);
  MD5_G(d, a, b, c, X(10), 9, 0x02441453);
  MD5_G(c, d, a, b, X(15), 14, 0xd8a1e681);
  MD5_G(b, c, d, a, X(4), 20, 0xe7d3fbc8);
  MD5_G(a, b, c, d, X(9), 5, 0x21e1cde6);
  MD5_G(d, a, b, c, X(14), 9, 0xc33707d6);
  MD5_G(c, d, a, b, X(3), 14, 0xf4d50d87);
  MD5_G(b, c, d, a, X(8), 20, 0x455a14ed);
  MD5_G(a, b, c, d, X(13), 5, 0xa9e3e905);
  MD5_G(d, a, b, c, X(2), 9, 0xfcefa3f8);
  MD5_G(c, d, a, b, X(7), 14, 0x676f02d9);
  MD5_G(b, c, d, a, X(12), 20, 0x8d2a4c8a);
}

__attribute__((always_inline)) inline void RoundH(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                     const uint8_t* p) {
  MD5_H(a, b, c, d, X(5), 4, 0xfffa3942);
  MD5_H(d, a, b, c, X(8), 11, 0x8771f681);
  MD5_H(c, d, a, b, X(11), 16, 0x6d9d6122);
  MD5_H(b, c, d, a, X(14), 23, 0xfde5380c);
  MD5_H(a, b, c, d, X(1), 4, 0xa4beea44);
  MD5_H(d, a, b, c, X(4), 11, 0x4bdecfa9);
  MD5_H(c, d, a, b, X(7), 16, 0xf6bb4b60);
  MD5_H(b, c, d, a, X(10), 23, 0xbebfbc70);
  MD5_H(a, b, c, d, X(13), 4, 0x289b7ec6);
  MD5_H(d, a, b, c, X(0), 11, 0xeaa127fa);
  MD5_H(c, d, a, b, X(3), 16, 0xd4ef3085);
  MD5_H(b, c, d, a, X(6), 23, 0x04881d05);
  MD5_H(a, b, c, d, X(9), 4, 0xd9d4d039);
  MD5_H(d, a, b, c, X(12), 11, 0xe6db99e5);
  MD5_H(c, d, a, b, X(15), 16, 0x1fa27cf8);
  MD5_H(b, c, d, a, X(2), 23, 0xc4ac5665);
}

__attribute__((always_inline)) inline void RoundI(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d,
                                                     const uint8_t* p) {
  MD5_I(a, b, c, d, X(0), 6, 0xf4292244);
  MD5_I(d, a, b, c, X(7), 10, 0x432aff97);
  MD5_I(c, d, a, b, X(14), 15, 0xab9423a7);
  MD5_I(b, c, d, a, X(5), 21, 0xfc93a039);
  MD5_I(a, b, c, d, X(12), 6, 0x655b59c3);
  MD5_I(d, a, b, c, X(3), 10, 0x8f0ccc92);
  MD5_I(c, d, a, b, X(10), 15, 0xffeff47d);
  MD5_I(b, c, d, a, X(1), 21, 0x85845dd1);
  MD5_I(a, b, c, d, X(8), 6, 0x6fa87e4f);
  MD5_I(d, a, b, c, X(15), 10, 0xfe2ce6e0);
  MD5_I(c, d, a, b, X(6), 15, 0xa3014314);
  MD5_I(b, c, d, a, X(13), 21, 0x4e0811a1);
  MD5_I(a, b, c, d, X(4), 6, 0xf7537e82);
  MD5_I(d, a, b, c, X(11), 10, 0xbd3af235);
  MD5_I(c, d, a, b, X(2), 15, 0x2ad7d2bb);
  MD5_I(b, c, d, a, X(9), 21, 0xeb86d391);
}

#undef X

void Md5Blocks(uint32_t state[4], const uint8_t* blocks, size_t count) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count > 0; --count, blocks += 64) {
    const uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
    RoundF(a, b, c, d, blocks);
    RoundG(a, b, c, d, blocks);
    RoundH(a, b, c, d, blocks);
    RoundI(a, b, c, d, blocks);
    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

void StoreLittleEndian(uint8_t* out, uint32_t value) { std::memcpy(out, &value, 4); }

}  // namespace

void Md5Init(Md5Context* context) {
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  context->bitCount[0] = 0;
  context->bitCount[1] = 0;
  std::memset(context->buffer, 0, sizeof(context->buffer));
}

void Md5Update(Md5Context* context, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t fill = (context->bitCount[0] >> 3) & 63;
  const uint64_t bits = (uint64_t{context->bitCount[1]} << 32 | context->bitCount[0]) + uint64_t{length} * 8;
  context->bitCount[0] = static_cast<uint32_t>(bits);
  context->bitCount[1] = static_cast<uint32_t>(bits >> 32);

  if (fill) {
    size_t take = 64 - fill;
    if (take > length) take = length;
    std::memcpy(context->buffer + fill, bytes, take);
    bytes += take;
    length -= take;
    if (fill + take < 64) return;
    Md5Blocks(context->state, context->buffer, 1);
  }
  // Whole blocks straight from the caller's memory.
  const size_t blocks = length / 64;
  Md5Blocks(context->state, bytes, blocks);
  bytes += blocks * 64;
  length -= blocks * 64;
  // An empty update may come with a null pointer, which memcpy must not see.
  if (length) std::memcpy(context->buffer, bytes, length);
}

void Md5Final(Md5Context* context, uint8_t digest[kMd5DigestSize]) {
  size_t fill = (context->bitCount[0] >> 3) & 63;
  uint8_t* buffer = context->buffer;
  buffer[fill++] = 0x80;
  if (fill > 56) {
    std::memset(buffer + fill, 0, 64 - fill);
    Md5Blocks(context->state, buffer, 1);
    fill = 0;
  }
  std::memset(buffer + fill, 0, 56 - fill);
  StoreLittleEndian(buffer + 56, context->bitCount[0]);
  StoreLittleEndian(buffer + 60, context->bitCount[1]);
  Md5Blocks(context->state, buffer, 1);
  for (int i = 0; i < 4; ++i) StoreLittleEndian(digest + 4 * i, context->state[i]);
  std::memset(context, 0, sizeof(*context));
}

void Md5(const void* data, size_t length, uint8_t digest[kMd5DigestSize]) {
  Md5Context context;
  Md5Init(&context);
  Md5Update(&context, data, length);
  Md5Final(&context, digest);
}
