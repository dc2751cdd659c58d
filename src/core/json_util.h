// JSON from outside (files, page script results, HTTP bodies) is parsed only
// through parseJsonLimited, which refuses oversized or too deeply nested texts
// before the parser sees them: a deeply nested value parses, but copying or
// printing it later overflows the stack.
//
// writePrettyJson writes the program's own files: two-space indentation, " : "
// between name and value, members sorted by name, "\/" for a slash and numbers in
// their shortest form (1.0 is written 1).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace viri {

using Json = nlohmann::json;

struct JsonLimits {
  std::size_t maxBytes = 8u << 20;
  int maxDepth = 64;
};

// No value when the text is too large, too deep or not JSON.
std::optional<Json> parseJsonLimited(std::string_view text, JsonLimits limits = {});

using StringObject = std::map<std::string, std::string, std::less<>>;

// A JSON object whose members are all strings; no value for anything else.
std::optional<StringObject> parseStringObject(std::string_view text, JsonLimits limits = {});

// No value when the document holds a number that JSON cannot express (NaN, inf).
std::optional<std::string> writePrettyJson(const Json& value);

}  // namespace viri
