// A strict reading of an absolute or relative URL text, enough to compare hosts and
// paths of web pages. Text with characters a URL cannot hold raw (spaces, quotes,
// non-ASCII, a stray "%") does not parse, as a URL parser of the platform would refuse it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viri {

struct Url {
  std::string text;    // The full text as given.
  std::string scheme;  // Lower case; empty for a relative reference.
  std::string host;    // Lower case; empty when there is no authority.
  std::string path;
  std::string query;  // Without "?".

  static std::optional<Url> parse(std::string_view text);
};

}  // namespace viri
