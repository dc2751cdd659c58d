/*
 * Validates, trims and lower-cases UTF-8 text, measures and cuts it by grapheme cluster, and
 * decodes lenient base64. Validation and trimming both rest on the strict decoder decodeAt.
 * Cluster work goes through clusterEnds, which takes from ICU's character break iterator the byte
 * offset where each cluster ends. When ICU cannot open, it falls back to code point boundaries.
 * The cutting functions ask for one end more than the limit, so they can tell whether anything
 * lies beyond it.
 */
#include "core/text_util.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace viri {

namespace {

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// Reads one code point starting at byte i, which must be below s.size(). The lead byte sets the
// length, and each continuation byte must match 10xxxxxx. Overlong forms, surrogates and values
// above 0x10FFFF are refused. For example, C0 80 decodes to 0 with length 2, which is below that
// length's minimum of 0x80, so it gives no value.
std::optional<Decoded> decodeAt(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  char32_t cp = 0;
  if (b0 < 0x80) return Decoded{b0, 1};
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr char32_t MIN_FOR_LENGTH[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < MIN_FOR_LENGTH[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto d = decodeAt(text, i);
    if (!d) return false;
    i += d->length;
  }
  return true;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string trimWhitespace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;  // One past the last non-space character.
  bool seen = false;
  for (std::size_t i = 0; i < text.size();) {
    auto d = decodeAt(text, i);
    const std::size_t len = d ? d->length : 1;
    // A byte that does not decode counts as one non-space character, so broken text is kept rather
    // than trimmed. For example, "\xC2\xA0ab " keeps "ab", because C2 A0 decodes to U+00A0.
    if (!d || !isSpace(d->cp)) {
      if (!seen) begin = i;
      seen = true;
      end = i + len;
    }
    i += len;
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

namespace {

// Byte offsets in the text where each grapheme cluster ends, up to `stopAfter` of them.
std::vector<std::size_t> clusterEnds(std::string_view text, std::size_t stopAfter) {
  std::vector<std::size_t> ends;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status),
                                                            &ubrk_close);
  if (U_FAILURE(status)) {
    // Without the break rules, count code points: better than nothing at all.
    for (std::size_t i = 0; i < text.size() && ends.size() < stopAfter; ++i) {
      // Each byte that is not a continuation byte starts a code point, so the previous one ends
      // there; the end of the text closes the last one.
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && i > 0) ends.push_back(i);
    }
    if (!text.empty() && ends.size() < stopAfter) ends.push_back(text.size());
    return ends;
  }
  ubrk_setUText(it.get(), ut.get(), &status);
  for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE && ends.size() < stopAfter; end = ubrk_next(it.get())) {
    ends.push_back(static_cast<std::size_t>(end));
  }
  return ends;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  // No text has more clusters than bytes, so asking for size + 1 ends never cuts the count short.
  return clusterEnds(text, text.size() + 1).size();
}

std::string shortenToGraphemes(std::string_view text, std::size_t limit) {
  // Asking for one end past the limit shows whether anything is left to cut. For "héllo" with
  // limit 3 the ends are 1, 3, 4 and 5; four ends exceed three, so the result is the first 4
  // bytes, "hél", plus the ellipsis.
  const auto ends = clusterEnds(text, limit + 1);
  if (ends.size() <= limit) return std::string(text);
  if (limit == 0) return "\u2026";
  return std::string(text.substr(0, ends[limit - 1])) + "\u2026";
}

std::string firstGraphemes(std::string_view text, std::size_t limit) {
  const auto ends = clusterEnds(text, limit + 1);
  if (ends.size() <= limit) return std::string(text);
  return limit == 0 ? std::string() : std::string(text.substr(0, ends[limit - 1]));
}

std::optional<std::string> decodeBase64Lenient(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned buffer = 0;
  int bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    ++count;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFFu));
    }
  }
  // Characters outside the alphabet never reach count. Each character adds 6 bits, and a byte
  // leaves once 8 bits are held, so "QQ==" gives one byte, 65. A single leftover character carries
  // only 6 bits, which make no byte, so such input is refused.
  if (count % 4 == 1) return std::nullopt;
  return out;
}

}  // namespace viri
