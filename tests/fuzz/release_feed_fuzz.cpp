// The release feed, the release statement and the deployment settings: a row that
// is read names a version and an https address with a host; a statement read has a
// length and a full digest; versions compare as a strict order.
#include "core/url.h"
#include "fuzz_support.h"
#include "update/release_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzText(data, size));
  const auto answer = viri::readReleaseFeed({text, 200});
  VIRI_FUZZ_CHECK(answer.row.has_value() == (answer.outcome == viri::FeedOutcome::release));
  if (answer.row) {
    const auto url = viri::Url::parse(answer.row->downloadURL);
    VIRI_FUZZ_CHECK(url && url->scheme == "https" && !url->host.empty());
  }
  if (const auto statement = viri::readReleaseStatement(text, 1 << 20)) {
    VIRI_FUZZ_CHECK(statement->statement.length > 0 && statement->statement.sha256.size() == 64);
  }
  const auto settings = viri::parseDeploymentSettings(text);
  (void)viri::releaseFeedURL(settings);
  const auto cut = text.find('\n');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  VIRI_FUZZ_CHECK(!viri::isVersion(a, a));
  VIRI_FUZZ_CHECK(!(viri::isVersion(a, b) && viri::isVersion(b, a)));
  return 0;
}
