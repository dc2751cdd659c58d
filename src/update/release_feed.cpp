#include "update/release_feed.h"

#include <charconv>
#include <vector>

#include "core/url.h"

namespace viri {
namespace {

std::vector<long long> versionNumbers(std::string_view text) {
  std::vector<long long> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = std::min(text.find('.', start), text.size());
    auto part = text.substr(start, end - start);
    if (!part.empty()) {
      // An optional sign and digits, making up the whole component; anything
      // else, or a number too large to hold, counts as 0.
      long long value = 0;
      const char* first = part.data();
      const char* last = part.data() + part.size();
      bool negative = false;
      if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
      }
      const auto [ptr, error] = std::from_chars(first, last, value);
      if (first == last || error != std::errc() || ptr != last || (first < last && (*first == '+' || *first == '-'))) {
        value = 0;
      }
      numbers.push_back(negative ? -value : value);
    }
    start = end + 1;
  }
  return numbers;
}

const std::string* stringMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

DeploymentSettings parseDeploymentSettings(std::string_view text) {
  DeploymentSettings settings;
  const auto json = parseJsonLimited(text, {.maxBytes = 64 << 10, .maxDepth = 8});
  if (!json || !json->is_object()) return settings;
  if (const auto* v = stringMember(*json, "releaseFeed")) settings.releaseFeed = *v;
  if (const auto* v = stringMember(*json, "releaseFeedKey")) settings.releaseFeedKey = *v;
  if (const auto* v = stringMember(*json, "releasePublicKey")) settings.releasePublicKey = *v;
  return settings;
}

std::optional<std::string> releaseFeedURL(const DeploymentSettings& settings) {
  if (settings.releaseFeed.empty()) return std::nullopt;
  std::string endpoint = settings.releaseFeed;
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  const auto url = Url::parse(endpoint + std::string(RELEASE_FEED_QUERY));
  if (!url || (url->scheme != "https" && url->scheme != "http") || url->host.empty()) return std::nullopt;
  return endpoint + std::string(RELEASE_FEED_QUERY);
}

HttpHeaders releaseFeedHeaders(const DeploymentSettings& settings) {
  return {{"apikey", settings.releaseFeedKey}, {"Authorization", "Bearer " + settings.releaseFeedKey}};
}

bool isVersion(std::string_view a, std::string_view newerThan) {
  const auto x = versionNumbers(a);
  const auto y = versionNumbers(newerThan);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const long long p = i < x.size() ? x[i] : 0;
    const long long q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

std::optional<ReleaseRow> readReleaseFeed(const std::optional<std::string>& body) {
  if (!body) return std::nullopt;
  const auto json = parseJsonLimited(*body);
  if (!json || !json->is_array() || json->empty() || !json->front().is_object()) return std::nullopt;
  const Json& row = json->front();
  const auto* version = stringMember(row, "version");
  const auto* url = stringMember(row, "download_url");
  if (!version || !url) return std::nullopt;
  const auto parsed = Url::parse(*url);
  if (!parsed || parsed->scheme.empty() || parsed->host.empty()) return std::nullopt;
  const auto* notes = stringMember(row, "release_notes");
  return ReleaseRow{*version, *url, notes ? *notes : std::string()};
}

}  // namespace viri
