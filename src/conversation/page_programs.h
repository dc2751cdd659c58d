// The page programs of prompt delivery and answer capture, built from the scripts
// in resources/scripts.
#pragma once

#include <string>
#include <string_view>

namespace viri {

// Makes text safe inside a JavaScript double-quoted string literal: backslash and
// quote are escaped, each line feed becomes one space, and the other line
// terminators (CR, U+2028, U+2029), which a literal cannot hold raw, are written as
// escapes. In the page the literal's value is the text with line feeds turned into
// spaces and every other character unchanged.
std::string escapeForDoubleQuotedLiteral(std::string_view text);

// The send program with the prompt spliced in.
std::string buildSendProgram(std::string_view prompt);

// The answer-reader program.
const std::string& answerReaderProgram();

}  // namespace viri
