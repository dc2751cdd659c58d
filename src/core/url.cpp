#include "core/url.h"

#include "core/text_util.h"

#include <algorithm>
#include <cctype>

namespace viri {

namespace {

bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool allowedRaw(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80 || u <= 0x20) return false;
  return std::isalnum(u) != 0 || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
    } else if (!allowedRaw(text[i])) {
      return std::nullopt;
    }
  }
  Url url;
  url.text = std::string(text);
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

  const auto colon = rest.find(':');
  const auto firstDelim = rest.find_first_of("/?");
  if (colon != std::string_view::npos && (firstDelim == std::string_view::npos || colon < firstDelim)) {
    const auto scheme = rest.substr(0, colon);
    const bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                       std::all_of(scheme.begin(), scheme.end(), [](char c) {
                         return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
                       });
    if (!valid) return std::nullopt;
    url.scheme = asciiLower(scheme);
    rest.remove_prefix(colon + 1);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, end);
    rest.remove_prefix(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) {
      const auto close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      url.host = asciiLower(authority.substr(1, close - 1));
    } else {
      const auto portColon = authority.find(':');
      const auto port = portColon == std::string_view::npos ? std::string_view{} : authority.substr(portColon + 1);
      if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        return std::nullopt;
      }
      url.host = asciiLower(authority.substr(0, portColon));
    }
    if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) return std::nullopt;
  }
  const auto q = rest.find('?');
  url.path = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) url.query = std::string(rest.substr(q + 1));
  return url;
}

}  // namespace viri
