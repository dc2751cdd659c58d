/*
 * Guards parsing of outside JSON with a size check and a cheap nesting scan before nlohmann::json
 * sees the text, and writes JSON in a fixed pretty format with a recursive writer. A non-finite
 * number makes the writer return false through every level, so writePrettyJson gives no value
 * rather than invalid text.
 */
#include "core/json_util.h"

#include <charconv>
#include <cmath>

namespace viri {

namespace {

// Counts opening brackets outside strings, tracking backslash escapes so a quoted quote or bracket
// is skipped; closers need not match, since the parser judges the text later. With maxDepth 2,
// "[[1]]" passes and "[[[1]]]" fails at its third bracket.
bool withinDepth(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void writeString(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static constexpr char HEX[] = "0123456789abcdef";
          out += "\\u00";
          out += HEX[c >> 4];
          out += HEX[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

bool writeNumber(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  if (d == 0.0) {
    out += std::signbit(d) ? "-0" : "0";
    return true;
  }
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same double: 1.0
  // becomes "1", 0.1 stays "0.1".
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, res.ptr);
  return true;
}

bool writeValue(std::string& out, const Json& v, int indent) {
  // indent counts levels of two spaces; members sit one level in, and the closing bracket returns
  // to the opening level.
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  const std::string innerPad(static_cast<std::size_t>(indent + 1) * 2, ' ');
  switch (v.type()) {
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return true;
      }
      out += "{\n";
      bool first = true;
      // The default object type keeps its members sorted by name.
      for (const auto& [name, member] : v.items()) {
        if (!first) out += ",\n";
        first = false;
        out += innerPad;
        writeString(out, name);
        out += " : ";
        if (!writeValue(out, member, indent + 1)) return false;
      }
      out += "\n" + pad + "}";
      return true;
    }
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ",\n";
        first = false;
        out += innerPad;
        if (!writeValue(out, item, indent + 1)) return false;
      }
      out += "\n" + pad + "]";
      return true;
    }
    case Json::value_t::string:
      writeString(out, v.get_ref<const std::string&>());
      return true;
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return true;
    case Json::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return true;
    case Json::value_t::number_float:
      return writeNumber(out, v.get<double>());
    case Json::value_t::null:
      out += "null";
      return true;
    // Binary and discarded values have no JSON text and fail the whole write.
    default:
      return false;
  }
}

}  // namespace

std::optional<Json> parseJsonLimited(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.maxBytes || !withinDepth(text, limits.maxDepth)) return std::nullopt;
  // With exceptions off, invalid text gives a discarded value instead of a throw.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

std::optional<StringObject> parseStringObject(std::string_view text, JsonLimits limits) {
  auto parsed = parseJsonLimited(text, limits);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  StringObject out;
  for (const auto& [k, v] : parsed->items()) {
    // One non-string member refuses the whole object: {"a":"x","b":1} gives no value.
    if (!v.is_string()) return std::nullopt;
    out.emplace(k, v.get<std::string>());
  }
  return out;
}

std::optional<std::string> writePrettyJson(const Json& value) {
  std::string out;
  if (!writeValue(out, value, 0)) return std::nullopt;
  return out;
}

}  // namespace viri
