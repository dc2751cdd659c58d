/*
 * Resolves UI text for the current language. setLanguage() picks the code, t() walks the fallback
 * chain through tables that table() loads lazily and caches, and fillPlaceholders() substitutes
 * the variables. L() is t() on the shared instance.
 */
#include "config/l10n.h"

#include <algorithm>
#include <cctype>

#include "core/file_util.h"
#include "core/json_util.h"

namespace viri {

namespace {
constexpr std::size_t MAX_TABLE_BYTES = 4u << 20;

bool isSupported(std::string_view code) {
  const auto& langs = APP_LANGUAGES();
  return std::any_of(langs.begin(), langs.end(), [&](const AppLanguage& l) { return l.code == code; });
}
}  // namespace

L10n& L10n::shared() {
  static L10n instance;
  return instance;
}

// An explicit supported code wins. Otherwise the first preferred tag whose first two letters,
// lowercased, are supported is used, so "PT-br" gives "pt". Failing both, the code is "en".
void L10n::setLanguage(const std::optional<std::string>& code) {
  if (code && isSupported(*code)) {
    code_ = *code;
    return;
  }
  if (sources_.preferredLanguages) {
    for (const auto& tag : sources_.preferredLanguages()) {
      std::string prefix = tag.substr(0, 2);
      std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      // A tag shorter than two characters yields a one-letter prefix and is skipped.
      if (prefix.size() == 2 && isSupported(prefix)) {
        code_ = prefix;
        return;
      }
    }
  }
  code_ = "en";
}

const AppLanguage& L10n::language() const {
  const auto& langs = APP_LANGUAGES();
  auto it = std::find_if(langs.begin(), langs.end(), [&](const AppLanguage& l) { return l.code == code_; });
  // Falls back to the first listed language when code_ is not in the table.
  return it != langs.end() ? *it : langs.front();
}

// The first folder holding a file that parses wins. A miss caches an empty table, so the file is
// never looked for again during the run.
const L10nTable& L10n::table(const std::string& code) {
  if (auto it = tables_.find(code); it != tables_.end()) return it->second;
  L10nTable found;
  for (const auto& dir : sources_.tableDirs) {
    auto text = readFileLimited(dir / (code + ".json"), MAX_TABLE_BYTES);
    if (!text) continue;
    if (auto parsed = parseL10nTable(*text)) {
      found = std::move(*parsed);
      break;
    }
  }
  return tables_.emplace(code, std::move(found)).first->second;
}

std::string L10n::t(std::string_view key, const L10nVars& vars) {
  // The chain may name a language twice (code_ "en" tries "en" twice); the repeat is a cached
  // lookup.
  const std::string chain[] = {code_, "en", "es"};
  for (const auto& code : chain) {
    const auto& tbl = table(code);
    if (auto it = tbl.find(key); it != tbl.end()) return fillPlaceholders(it->second, vars);
  }
  return fillPlaceholders(std::string(key), vars);
}

std::optional<L10nTable> parseL10nTable(std::string_view text) {
  return parseStringObject(text, {MAX_TABLE_BYTES, 8});
}

// Pairs are applied in order, so a value inserted earlier can be filled by a later pair. With vars
// {a:"{b}"}, {b:"x"}, the text "{a}" becomes "x".
std::string fillPlaceholders(std::string text, const L10nVars& vars) {
  for (const auto& [name, value] : vars) {
    const std::string pattern = "{" + name + "}";
    std::string out;
    std::size_t pos = 0;
    // The search resumes after each replaced hit, so matches never overlap.
    for (std::size_t hit; (hit = text.find(pattern, pos)) != std::string::npos; pos = hit + pattern.size()) {
      out.append(text, pos, hit - pos);
      out += value;
    }
    out.append(text, pos);
    text = std::move(out);
  }
  return text;
}

std::string L(std::string_view key, const L10nVars& vars) {
  return L10n::shared().t(key, vars);
}

}  // namespace viri
