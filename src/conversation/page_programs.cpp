/*
 * Builds the page programs for prompt delivery and answer capture from named page scripts,
 * splicing the answer_list script in where a script holds its slot marker, and flattens a prompt
 * to one line for the send program's argument.
 */
#include "conversation/page_programs.h"

#include "websession/page_scripts.h"

namespace viri {

namespace {

constexpr std::string_view ANSWER_LIST_SLOT = "/*ANSWER_LIST*/";

std::string withAnswerList(std::string_view script) {
  std::string out(script);
  // Only the first slot marker is replaced; a script without one is returned unchanged.
  if (auto at = out.find(ANSWER_LIST_SLOT); at != std::string::npos) {
    out.replace(at, ANSWER_LIST_SLOT.size(), pageScript("answer_list"));
  }
  return out;
}

}  // namespace

std::string promptAsOneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      out += ' ';
    } else if (c == '\r') {
      out += ' ';
      // CR followed by LF counts as one break: skipping the LF turns "a\r\nb" into "a b", not "a
      // b".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // These three bytes are the UTF-8 form of U+2028 or U+2029; the two bytes after E2 are
      // skipped.
      out += ' ';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

const std::string& sendProgram() {
  // A function-local static is built on the first call only; later calls return the same string.
  static const std::string program = withAnswerList(pageScript("send_prompt"));
  return program;
}

std::vector<std::pair<std::string, std::string>> sendArguments(std::string_view prompt) {
  return {{"prompt", promptAsOneLine(prompt)}};
}

const std::string& answerReaderProgram() {
  static const std::string program = withAnswerList(pageScript("answer_reader"));
  return program;
}

}  // namespace viri
