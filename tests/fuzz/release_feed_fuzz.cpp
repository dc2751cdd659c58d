// The release feed and the deployment settings: a row that is read names a version
// and an absolute address with a host; versions compare as a strict order.
#include "core/url.h"
#include "fuzz_support.h"
#include "update/release_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzzText(data, size));
  if (const auto row = viri::readReleaseFeed(text)) {
    const auto url = viri::Url::parse(row->downloadURL);
    VIRI_FUZZ_CHECK(url && !url->host.empty());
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
