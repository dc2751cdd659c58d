/*
 * Reads the update settings and the release feed, and checks what they offer. Deployment settings
 * give the feed address and key, from which releaseFeedURL and releaseFeedHeaders build the
 * request. readReleaseFeed takes the first row of the answer, and releaseFileURL derives another
 * file's address from that row's download URL by adding a suffix. readReleaseStatement splits and
 * checks a signed statement, and isExpectedRelease then requires its identifier and version to
 * match what was offered and to be newer than the running version.
 */
#include "update/release_feed.h"

#include <charconv>
#include <vector>

#include "core/url.h"

namespace viri {
namespace {

// Splits on dots and skips empty components, so "1..2." gives [1, 2], and "1.2.3-beta" gives [1,
// 2, 0] because "3-beta" is not wholly a number.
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
      // The last test rejects a second sign, as in "+-5", which from_chars would otherwise accept
      // after the first one has been stepped over.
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
  // The parser takes at most 64 KiB nested 8 deep; anything it refuses, or a value that is not an
  // object, leaves every setting at its default.
  const auto json = parseJsonLimited(text, {.maxBytes = 64 << 10, .maxDepth = 8});
  if (!json || !json->is_object()) return settings;
  // A member that is missing or not a string leaves its field as it was, so the settings may be
  // only partly filled.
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
  // Only an https address with a non-empty host counts; anything else means there is no feed.
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  return endpoint + std::string(RELEASE_FEED_QUERY);
}

HttpHeaders releaseFeedHeaders(const DeploymentSettings& settings) {
  // The one key goes out both as an apikey header and as a bearer token, even when it is empty.
  return {{"apikey", settings.releaseFeedKey}, {"Authorization", "Bearer " + settings.releaseFeedKey}};
}

bool isVersion(std::string_view a, std::string_view newerThan) {
  const auto x = versionNumbers(a);
  const auto y = versionNumbers(newerThan);
  // Missing components count as 0, so "1.2" and "1.2.0" are equal and neither is newer, while
  // "1.10" is newer than "1.9".
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const long long p = i < x.size() ? x[i] : 0;
    const long long q = i < y.size() ? y[i] : 0;
    if (p != q) return p > q;
  }
  return false;
}

FeedAnswer readReleaseFeed(const HttpResponse& response) {
  // A missing body or any status outside 200 to 299 gives the default answer.
  if (!response.body || response.status < 200 || response.status > 299) return {};
  const auto json = parseJsonLimited(*response.body);
  if (!json || !json->is_array()) return {};
  if (json->empty()) return {FeedOutcome::noRelease, std::nullopt};
  // Only the first row is read; any others are ignored.
  const Json& row = json->front();
  if (!row.is_object()) return {};
  const auto* version = stringMember(row, "version");
  const auto* url = stringMember(row, "download_url");
  if (!version || !url) return {};
  const auto parsed = Url::parse(*url);
  if (!parsed || parsed->scheme != "https" || parsed->host.empty()) return {};
  // Release notes are optional; when absent or not a string they become empty.
  const auto* notes = stringMember(row, "release_notes");
  return {FeedOutcome::release, ReleaseRow{*version, *url, notes ? *notes : std::string()}};
}

std::string releaseFileURL(std::string_view archiveURL, std::string_view suffix) {
  const auto end = std::min(archiveURL.find('?'), archiveURL.find('#'));
  const auto at = std::min(end, archiveURL.size());
  std::string out(archiveURL.substr(0, at));
  out += suffix;
  out += archiveURL.substr(at);
  return out;
}

std::optional<SignedStatement> readReleaseStatement(std::string_view text, std::uint64_t maxLength) {
  if (text.size() > MAX_STATEMENT_BYTES) return std::nullopt;
  // The first line is the signed JSON text, kept exactly as it must be verified; what follows is
  // the signature.
  const auto lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  SignedStatement out;
  out.signedText = std::string(text.substr(0, lineEnd));
  std::string_view rest = text.substr(lineEnd + 1);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
  // One signature line and nothing after it.
  if (rest.empty() || rest.find('\n') != std::string_view::npos) return std::nullopt;
  out.signature = std::string(rest);
  const auto json = parseJsonLimited(out.signedText, {.maxBytes = MAX_STATEMENT_BYTES, .maxDepth = 2});
  if (!json || !json->is_object()) return std::nullopt;
  const auto* identifier = stringMember(*json, "identifier");
  const auto* version = stringMember(*json, "version");
  const auto* sha256 = stringMember(*json, "sha256");
  const auto length = json->find("length");
  if (!identifier || identifier->empty() || !version || version->empty() || !sha256) return std::nullopt;
  // The length must be an unsigned JSON number; a signed or fractional one is refused.
  if (length == json->end() || !length->is_number_unsigned()) return std::nullopt;
  out.statement.length = length->get<std::uint64_t>();
  if (out.statement.length == 0 || out.statement.length > maxLength) return std::nullopt;
  // The digest must be exactly 64 lowercase hex digits; uppercase digits are refused.
  if (sha256->size() != 64 || sha256->find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  out.statement.identifier = *identifier;
  out.statement.version = *version;
  out.statement.sha256 = *sha256;
  return out;
}

bool isExpectedRelease(std::string_view identifier, std::string_view version, const ExpectedRelease& expected) {
  // Both strings must be non-empty and match the expected identifier and offered version exactly,
  // and that version must be strictly newer than the running one.
  return !identifier.empty() && identifier == expected.identifier && !version.empty() &&
         version == expected.offeredVersion && isVersion(version, expected.runningVersion);
}

}  // namespace viri
