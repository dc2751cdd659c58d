// The page programs of prompt delivery and answer capture, built from the scripts
// in resources/scripts.
#pragma once

#include <string>
#include <string_view>

namespace viri {

// Makes text safe inside a JavaScript double-quoted string literal: backslash and
// quote are escaped, and every line break (LF, CR, CRLF as one, U+2028, U+2029)
// becomes one space, so that every service receives the same one-line prompt.
// Every other character stays as it is.
std::string escapeForDoubleQuotedLiteral(std::string_view text);

// The send program with the prompt spliced in, as the body of an asynchronous
// function for WebView::callAsyncJavaScript, which awaits the send result.
std::string buildSendProgram(std::string_view prompt);

// The answer-reader program.
const std::string& answerReaderProgram();

}  // namespace viri
