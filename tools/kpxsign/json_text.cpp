/*
 * Builds JSON text by joining strings: JsonString quotes and escapes text, JsonObject::Raw appends
 * "name":value pairs with commas between them, and JsonArray joins values that are already JSON.
 */
#include "tools/kpxsign/json_text.h"

#include <cstdio>

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    // Bytes of 0x80 and above pass through unchanged; the texts are expected to be ASCII.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

JsonObject& JsonObject::Add(const char* name, const std::vector<std::string>& texts) {
  std::vector<std::string> values;
  for (const std::string& text : texts) values.push_back(JsonString(text));
  return Raw(name, JsonArray(values));
}

JsonObject& JsonObject::Raw(const char* name, const std::string& json) {
  // The comma goes only before the second and later members, so an empty object is "{}".
  if (!members_.empty()) members_ += ',';
  members_ += JsonString(name) + ':' + json;
  return *this;
}

std::string JsonArray(const std::vector<std::string>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}
