// The page programs of prompt delivery and answer capture, built from the scripts
// in resources/scripts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace viri {

// The prompt as the page receives it: every line break (LF, CR, CRLF as one,
// U+2028, U+2029) becomes one space, so that every service receives the same
// one-line prompt. Every other character stays as it is.
std::string promptAsOneLine(std::string_view text);

// The send program, the body of an asynchronous function for
// WebView::callAsyncJavaScript, which awaits the send result, and its arguments for
// one prompt. The prompt travels as an argument, never in the program's text: the
// text stays the same for every prompt, so the page compiles it once instead of
// keeping a compiled copy of every prompt's program.
const std::string& sendProgram();
std::vector<std::pair<std::string, std::string>> sendArguments(std::string_view prompt);

// The answer-reader program.
const std::string& answerReaderProgram();

}  // namespace viri
