// Small UTF-8 text helpers.
#pragma once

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

}  // namespace viri
