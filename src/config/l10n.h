// Text lookup by dotted key in per-language tables, with the current language,
// then English, then Spanish, then the bare key as the chain, and placeholders
// written as a name in braces. Tables are read once per language and cached for
// the whole run, including an empty table for a language whose file is missing.
//
// Threading: main thread only. Lifetime: the shared instance lives for the process;
// the composition root gives it its sources before anything looks up a text.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/app_language.h"
#include "core/json_util.h"

namespace viri {

using L10nTable = StringObject;
using L10nVars = std::vector<std::pair<std::string, std::string>>;

class L10n {
 public:
  struct Sources {
    // Folders holding "<code>.json", tried in order.
    std::vector<std::filesystem::path> tableDirs;
    // The user's preferred language tags, most preferred first.
    std::function<std::vector<std::string>()> preferredLanguages;
  };

  L10n() = default;
  explicit L10n(Sources sources) : sources_(std::move(sources)) {}

  static L10n& shared();
  void configure(Sources sources) { sources_ = std::move(sources); }

  void setLanguage(const std::optional<std::string>& code);
  [[nodiscard]] const std::string& code() const { return code_; }
  [[nodiscard]] const AppLanguage& language() const;
  const L10nTable& table(const std::string& code);
  std::string t(std::string_view key, const L10nVars& vars = {});

 private:
  Sources sources_;
  std::string code_ = "es";
  std::map<std::string, L10nTable, std::less<>> tables_;
};

// Parses a translation table: a JSON object whose members are all strings.
std::optional<L10nTable> parseL10nTable(std::string_view text);
// Fills "{name}" placeholders, every occurrence, pair by pair in order.
std::string fillPlaceholders(std::string text, const L10nVars& vars);

std::string L(std::string_view key, const L10nVars& vars = {});

}  // namespace viri
