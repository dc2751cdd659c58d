// Small UTF-8 text helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viri {

bool isValidUtf8(std::string_view text);

// ASCII letters in lower case; other bytes unchanged.
std::string asciiLower(std::string_view text);

// Removes white space and line ends, Unicode ones included, from both ends.
std::string trimWhitespace(std::string_view text);

// Number of user-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view text);
// The text when it has at most `limit` user-perceived characters; otherwise its
// first `limit` of them followed by "…".
std::string shortenToGraphemes(std::string_view text, std::size_t limit);
// At most the first `limit` user-perceived characters of the text.
std::string firstGraphemes(std::string_view text, std::size_t limit);

// Base64 (standard alphabet) to bytes; characters outside the alphabet, padding
// included, are skipped. No value when the remaining characters cannot be bytes
// (a single character left over at the end).
std::optional<std::string> decodeBase64Lenient(std::string_view text);

}  // namespace viri
