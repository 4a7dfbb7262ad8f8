// Layouts of the signature blocks embedded at the end of a signed file.
// Every signature is r followed by s, each big-endian and half its length.
#pragma once

#include <cstdint>

enum class SignatureKind : uint32_t {
  TextV1 = 0,    // "KPXSignA" + 80 hex characters + "KPXSignA"; DSA over MD5 of printable bytes
  BinaryV1 = 1,  // 40 signature bytes + "KPXSignd"; DSA over MD5
  TextV2 = 4,    // "KPXSig2A" + 128 hex characters + "KPXSig2A"; DSA over SHA-256
  BinaryV2 = 5,  // 64 signature bytes + "KPXSig2B"; DSA over SHA-256
};

constexpr uint32_t kMarkerSize = 8;
inline constexpr char kMarkerBinaryV1[] = "KPXSignd";
inline constexpr char kMarkerBinaryV2[] = "KPXSig2B";
inline constexpr char kMarkerTextV1[] = "KPXSignA";
inline constexpr char kMarkerTextV2[] = "KPXSig2A";

constexpr uint32_t kSignatureSizeV1 = 40;
constexpr uint32_t kSignatureSizeV2 = 64;
constexpr uint32_t kMaxSignatureSize = 64;

constexpr uint32_t kBinaryV1BlockSize = kSignatureSizeV1 + kMarkerSize;          // 48
constexpr uint32_t kBinaryV2BlockSize = kSignatureSizeV2 + kMarkerSize;          // 72
constexpr uint32_t kTextV1BlockSize = 2 * kMarkerSize + 2 * kSignatureSizeV1;  // 96
constexpr uint32_t kTextV2BlockSize = 2 * kMarkerSize + 2 * kSignatureSizeV2;  // 144

// A text block may be followed by at most this many bytes of 0x20 or below.
constexpr uint32_t kTextTrailerScanPositions = 120;

// What the locator found: the kind, the signature bytes (the first 40 or all
// 64 are used) and the number of leading file bytes the signature covers.
struct SignatureBlock {
  SignatureKind kind = SignatureKind::BinaryV1;
  uint8_t signature[kMaxSignatureSize] = {};
  uint64_t SignedLength = 0;
};
