// The one reading of web addresses in the program: the integrity lock, the page
// loader and the locked agent page all use it. It is GLib's standard URI reader in
// its relaxed mode, so that every address the web engine can deliver is read as
// the engine reads it (a raw "|", "{", "^", a lone "%", user-info, IDN hosts).
// The host comes back in lower case and in its ASCII form; the path is
// percent-decoded, so "/ravo/%61b" and "/ravo/ab" read alike; the query stays as
// it was written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viri {

struct Url {
  std::string text;    // The full text as given.
  std::string scheme;  // Lower case.
  std::string host;    // Lower case, IDN as ASCII; empty when the address has no host.
  std::string path;    // Percent-decoded.
  std::string query;   // Without "?", as written.

  // No value when the text is not an absolute address, or when an http or https
  // address has no host that could be a real one.
  static std::optional<Url> parse(std::string_view text);

  // The scheme of a text that may not parse as a whole, lower-cased; empty when
  // it has none.
  static std::string schemeOf(std::string_view text);

  [[nodiscard]] bool isWeb() const { return scheme == "http" || scheme == "https"; }
};

}  // namespace viri
