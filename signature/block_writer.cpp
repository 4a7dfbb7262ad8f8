/*
 * Writes a signature block in the layout the block locator reads back, after the signature kinds
 * and markers of signature_kinds.h. A kind outside the four cases appends nothing.
 */
#include "signature/block_writer.h"

#include <cstddef>

#include "signature/hex_text.h"
#include "signature/signature_kinds.h"

void AppendSignatureBlock(SignatureKind kind, const std::vector<uint8_t>& signature, std::vector<uint8_t>* out) {
  auto appendText = [out](const char* text, size_t length) { out->insert(out->end(), text, text + length); };
  switch (kind) {
    case SignatureKind::BinaryV1:
    case SignatureKind::BinaryV2:
      out->insert(out->end(), signature.begin(), signature.end());
      appendText(RuleFor(kind).marker, kMarkerSize);
      break;
    case SignatureKind::TextV1:
    case SignatureKind::TextV2: {
      const char* marker = RuleFor(kind).marker;
      appendText(marker, kMarkerSize);
      AppendHex(signature.data(), signature.size(), HexCase::Upper, out);
      appendText(marker, kMarkerSize);
      // CR and LF lie at or below 0x20, so FindTextBlock skips them on its way back to the closing
      // marker.
      appendText("\r\n", 2);
      break;
    }
  }
}
