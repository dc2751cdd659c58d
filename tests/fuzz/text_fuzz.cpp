// Text from pages and files: addresses, base64 data, picture headers, grapheme
// shortening, and the prompt as the page receives it, which is one line.
#include "conversation/page_programs.h"
#include "core/text_util.h"
#include "core/url.h"
#include "fuzz_support.h"
#include "mascot/dot_appearance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzzText(data, size);
  (void)viri::Url::parse(text);
  if (const auto bytes = viri::decodeBase64Lenient(text)) (void)viri::pngHeaderSize(*bytes);
  if (viri::isValidUtf8(text)) {
    const auto shown = viri::shortenToGraphemes(text, 180);
    VIRI_FUZZ_CHECK(viri::isValidUtf8(shown));
    VIRI_FUZZ_CHECK(viri::graphemeCount(shown) <= 181);
  }
  const auto line = viri::promptAsOneLine(text);
  VIRI_FUZZ_CHECK(line.size() <= text.size());
  VIRI_FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
  VIRI_FUZZ_CHECK(line.find("\u2028") == std::string::npos && line.find("\u2029") == std::string::npos);
  VIRI_FUZZ_CHECK(!viri::isValidUtf8(text) || viri::isValidUtf8(line));
  return 0;
}
