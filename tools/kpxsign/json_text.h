// The few JSON pieces kpxsign's --json reports are made of: one object per
// file, written on one line. Texts are ASCII (paths go through Narrow).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A JSON string: quoted, with quotes, backslashes and control bytes escaped.
std::string JsonString(const std::string& text);

// Members added in order; Text() closes the object.
class JsonObject {
 public:
  JsonObject& Add(const char* name, const std::string& text) { return Raw(name, JsonString(text)); }
  JsonObject& Add(const char* name, const char* text) { return Raw(name, JsonString(text)); }
  JsonObject& Add(const char* name, uint64_t number) { return Raw(name, std::to_string(number)); }
  JsonObject& Add(const char* name, int number) { return Raw(name, std::to_string(number)); }
  JsonObject& Add(const char* name, bool value) { return Raw(name, value ? "true" : "false"); }
  JsonObject& Add(const char* name, const std::vector<std::string>& texts);
  JsonObject& Null(const char* name) { return Raw(name, "null"); }
  // A value already in JSON (an object, an array of objects).
  JsonObject& Raw(const char* name, const std::string& json);
  std::string Text() const { return "{" + members_ + "}"; }

 private:
  std::string members_;
};

// "[a,b,...]" of values already in JSON.
std::string JsonArray(const std::vector<std::string>& values);
