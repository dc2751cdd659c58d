// Small UTF-8 text helpers.
#pragma once

#include <string>
#include <string_view>

namespace viri {

bool isValidUtf8(std::string_view text);

// Removes white space and line ends, Unicode ones included, from both ends.
std::string trimWhitespace(std::string_view text);

}  // namespace viri
