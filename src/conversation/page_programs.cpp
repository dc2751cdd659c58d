#include "conversation/page_programs.h"

#include "websession/page_scripts.h"

namespace viri {

namespace {

constexpr std::string_view ANSWER_LIST_SLOT = "/*ANSWER_LIST*/";

std::string withAnswerList(std::string_view script) {
  std::string out(script);
  if (auto at = out.find(ANSWER_LIST_SLOT); at != std::string::npos) {
    out.replace(at, ANSWER_LIST_SLOT.size(), pageScript("answer_list"));
  }
  return out;
}

}  // namespace

std::string escapeForDoubleQuotedLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '"') {
      out += "\\\"";
    } else if (c == '\n') {
      out += ' ';
    } else if (c == '\r') {
      out += ' ';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += ' ';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string buildSendProgram(std::string_view prompt) {
  static const std::string partA = [] {
    std::string a = withAnswerList(pageScript("send_prompt_a"));
    // The part ends with the literal's opening quote; a line end after it would
    // become part of the prompt.
    while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) a.pop_back();
    return a;
  }();
  // The parenthesis keeps the script's leading comment from ending the statement.
  return "return (" + partA + escapeForDoubleQuotedLiteral(prompt) + std::string(pageScript("send_prompt_b")) + ");";
}

const std::string& answerReaderProgram() {
  static const std::string program = withAnswerList(pageScript("answer_reader"));
  return program;
}

}  // namespace viri
