#include "core/url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "core/text_util.h"

namespace viri {

namespace {

struct UriUnref {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string orEmpty(const char* s) {
  return s ? std::string(s) : std::string();
}

// A name a resolver could look up: letters, digits, "-", "_" and dots (the
// reader has already turned an international name into its ASCII form), or an
// IP literal.
bool isReadableHost(const std::string& host) {
  if (host.empty()) return false;
  if (g_hostname_is_ip_address(host.c_str())) return true;
  return std::all_of(host.begin(), host.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string owned(text);
  // The query is kept as written: the lock reads it only for a marker, and a
  // query need not be UTF-8 once decoded.
  const auto flags =
      static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED_QUERY | G_URI_FLAGS_ENCODED_FRAGMENT);
  std::unique_ptr<GUri, UriUnref> uri(g_uri_parse(owned.c_str(), flags, nullptr));
  if (!uri) return std::nullopt;
  Url url;
  url.text = owned;
  url.scheme = asciiLower(orEmpty(g_uri_get_scheme(uri.get())));
  url.host = asciiLower(orEmpty(g_uri_get_host(uri.get())));
  url.path = orEmpty(g_uri_get_path(uri.get()));
  url.query = orEmpty(g_uri_get_query(uri.get()));
  if (url.isWeb() && !isReadableHost(url.host)) return std::nullopt;
  return url;
}

std::string Url::schemeOf(std::string_view text) {
  const std::string owned(text);
  gchar* scheme = g_uri_parse_scheme(owned.c_str());
  std::string out = scheme ? asciiLower(scheme) : std::string();
  g_free(scheme);
  return out;
}

}  // namespace viri
