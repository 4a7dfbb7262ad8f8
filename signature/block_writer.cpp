#include "signature/block_writer.h"

#include <cstddef>

void AppendSignatureBlock(SignatureKind kind, const std::vector<uint8_t>& signature, std::vector<uint8_t>* out) {
  auto appendText = [out](const char* text, size_t length) { out->insert(out->end(), text, text + length); };
  switch (kind) {
    case SignatureKind::BinaryV1:
    case SignatureKind::BinaryV2:
      out->insert(out->end(), signature.begin(), signature.end());
      appendText(kind == SignatureKind::BinaryV2 ? kMarkerBinaryV2 : kMarkerBinaryV1, kMarkerSize);
      break;
    case SignatureKind::TextV1:
    case SignatureKind::TextV2: {
      const char* marker = kind == SignatureKind::TextV2 ? kMarkerTextV2 : kMarkerTextV1;
      static const char kHex[] = "0123456789ABCDEF";
      appendText(marker, kMarkerSize);
      for (uint8_t byte : signature) {
        out->push_back(static_cast<uint8_t>(kHex[byte >> 4]));
        out->push_back(static_cast<uint8_t>(kHex[byte & 15]));
      }
      appendText(marker, kMarkerSize);
      appendText("\r\n", 2);
      break;
    }
  }
}
