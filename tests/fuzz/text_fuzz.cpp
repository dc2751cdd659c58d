// Text from pages and files: addresses, base64 data, picture headers, grapheme
// shortening, and the prompt spliced into the send script, which must never end
// its string literal or line.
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
  const auto escaped = viri::escapeForDoubleQuotedLiteral(text);
  int backslashes = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    VIRI_FUZZ_CHECK(c != '\n' && c != '\r');
    VIRI_FUZZ_CHECK(!(c == '"' && backslashes % 2 == 0));
    if (c == '\xE2' && i + 2 < escaped.size() && escaped[i + 1] == '\x80') {
      VIRI_FUZZ_CHECK(escaped[i + 2] != '\xA8' && escaped[i + 2] != '\xA9');
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  VIRI_FUZZ_CHECK(backslashes % 2 == 0);  // No escape left open at the end.
  return 0;
}
