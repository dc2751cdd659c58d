/*
 * Checks L10n's translation tables and its choice of language. The first two tests load the
 * shipped tables and require each language in APP_LANGUAGES to hold exactly the keys of ALL_KEYS,
 * non-empty, with the same {name} placeholders as English. The rest use L10nFixture, which writes
 * JSON tables into a temporary folder and hands L10n a preferred-language list through a callback.
 * They cover picking a language, fallback order, filling placeholders, rejecting a table,
 * remembering a missing table and trying folders in turn.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "config/l10n.h"
#include "store_fixture.h"

namespace viri {
namespace {

using test::TempDir;
using test::writeText;

// Every key the program looks up.
const char* const ALL_KEYS[] = {
    "a11y.bubble",
    "a11y.mascotHint",
    "a11y.menu",
    "a11y.message",
    "a11y.send",
    "a11y.voice",
    "accent.amber",
    "accent.cyan",
    "accent.emerald",
    "accent.rose",
    "contract.noAnswer",
    "contract.noComposer",
    "contract.notPlaced",
    "contract.sendNeverEnabled",
    "accent.violet",
    "ask.retry",
    "ask.thinking",
    "assistant.claude_duet.desc",
    "assistant.grokbot.desc",
    "assistant.muse.desc",
    "assistant.ravo.desc",
    "capsule.placeholder",
    "capsule.voiceHelp",
    "color.Blue",
    "color.Coral",
    "color.Cyan",
    "color.Gray",
    "color.Lime",
    "color.Orchid",
    "color.Pink",
    "color.Teal",
    "color.Violet",
    "color.Yellow",
    "common.active",
    "common.cancel",
    "common.comingSoon",
    "common.quit",
    "diag.checking",
    "diag.configUnreadable",
    "diag.connecting",
    "diag.dotActive",
    "diag.loginMissing",
    "diag.pageUnresponsive",
    "diag.sessionAt",
    "diag.verified",
    "lang.system",
    "lock.blocked",
    "lock.blockedSwitch",
    "login.windowTitle",
    "mascot.activeDesktop",
    "mascot.applying",
    "mascot.orb",
    "mascot.selected",
    "menu.character",
    "menu.dotConnected",
    "menu.language",
    "menu.liveVoice",
    "menu.lockHeader",
    "menu.loginNeeded",
    "menu.pet",
    "menu.rename",
    "menu.settings",
    "menu.voice",
    "ptt.deniedMac",
    "ptt.listening",
    "ptt.nothing",
    "ptt.unavailable",
    "rename.prompt",
    "rename.reset",
    "rename.save",
    "rename.title",
    "settings.characters",
    "settings.connectedDot",
    "settings.dotColor",
    "settings.goToDot",
    "settings.halo",
    "settings.hideWeb",
    "settings.installVoices",
    "settings.language",
    "settings.liveSession",
    "settings.mascotName",
    "settings.mascotNameHint",
    "settings.notSaved",
    "settings.orb",
    "settings.pendingLogin",
    "settings.pets",
    "settings.reload",
    "settings.saved",
    "settings.savedAt",
    "settings.shortcut",
    "settings.shortcutFailed",
    "settings.shortcutHint",
    "settings.shortcutNone",
    "settings.shortcutPrompt",
    "settings.shortcutTaken",
    "settings.shortcutUnavailable",
    "settings.showWeb",
    "settings.size",
    "settings.startAtLogin",
    "settings.step1",
    "settings.step2",
    "settings.step3",
    "settings.subtitle",
    "settings.syncing",
    "settings.testVoice",
    "settings.title",
    "settings.verify",
    "settings.voice",
    "settings.windowTitle",
    "switch.body",
    "switch.confirm",
    "switch.done",
    "switch.title",
    "tap.connectedPtt",
    "tap.loginNeeded",
    "update.available",
    "update.banner",
    "update.check",
    "update.checkFailed",
    "update.downloading",
    "update.failed",
    "update.fromPackageManager",
    "update.installing",
    "update.menu",
    "update.notWritable",
    "update.now",
    "update.swapFailed",
    "update.upToDate",
    "voice.agentRavoCall",
    "voice.agentUnavailable",
    "voice.callActive",
    "voice.confirmPrompt",
    "voice.enabled",
    "voice.female",
    "voice.male",
    "voice.noNaturalFemale",
    "voice.noNaturalMale",
    "voice.sample",
    "voice.useAgent",
};

// Collects the distinct placeholders of a text as a set, so order and repeats do not count: "{a}
// and {a} {b}" gives {a} and {b}. Only names made of ASCII letters are matched.
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> out;
  static const std::regex pattern(R"(\{[A-Za-z]+\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

TEST(TranslationTables, EveryLanguageHoldsEveryKeyWithTheEnglishPlaceholders) {
  // The first part lists the folders to read tables from; nullptr is given where the fixture
  // passes its preferred-language callback.
  L10n l10n({{VIRI_SOURCE_I18N_DIR}, nullptr});
  const auto& en = l10n.table("en");
  for (const auto& lang : APP_LANGUAGES()) {
    const auto& table = l10n.table(lang.code);
    for (const char* key : ALL_KEYS) {
      auto it = table.find(key);
      // ASSERT ends the test at the first missing key, before the end iterator could be read.
      ASSERT_NE(it, table.end()) << lang.code << " lacks " << key;
      EXPECT_FALSE(it->second.empty()) << lang.code << " " << key;
      EXPECT_EQ(placeholders(it->second), placeholders(en.at(key))) << lang.code << " " << key;
    }
    // With every key found, an equal count means the table holds no other keys.
    EXPECT_EQ(table.size(), std::size(ALL_KEYS)) << lang.code << " holds keys nobody looks up";
  }
}

TEST(TranslationTables, EnglishCarriesThePlaceholdersTheCallersFill) {
  L10n l10n({{VIRI_SOURCE_I18N_DIR}, nullptr});
  const auto& en = l10n.table("en");
  // An empty set marks a key that must carry no placeholder.
  const std::pair<const char*, std::set<std::string>> expected[] = {
      {"contract.noAnswer", {"{service}"}},
      {"contract.noComposer", {"{service}"}},
      {"contract.notPlaced", {"{service}"}},
      {"contract.sendNeverEnabled", {"{service}"}},
      {"diag.checking", {}},
      {"diag.configUnreadable", {"{path}"}},
      {"diag.connecting", {"{service}"}},
      {"diag.loginMissing", {"{service}"}},
      {"diag.pageUnresponsive", {"{service}"}},
      {"diag.dotActive", {"{agent}"}},
      {"diag.sessionAt", {"{host}"}},
      {"diag.verified", {"{agent}"}},
      {"switch.done", {"{name}", "{service}"}},
      {"voice.callActive", {"{agent}", "{status}"}},
  };
  for (const auto& [key, names] : expected) EXPECT_EQ(placeholders(en.at(key)), names) << key;
}

class L10nFixture : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<std::string> preferred;
  // Built after dir and preferred, by declaration order; the lambda reads preferred each time it
  // is called, so a test may set it after construction but before setLanguage.
  L10n l10n{{{dir.path()}, [this] { return preferred; }}};

  // Writes <code>.json into the fixture's folder.
  void table(const std::string& code, const std::string& json) { writeText(dir.path() / (code + ".json"), json); }
};

struct LanguageCase {
  // nullopt means no explicit choice, leaving the preferred list to decide.
  std::optional<std::string> code;
  std::vector<std::string> preferred;
  std::string expected;
};

class SetLanguage : public L10nFixture, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(SetLanguage, PicksTheLanguage) {
  preferred = GetParam().preferred;
  l10n.setLanguage(GetParam().code);
  EXPECT_EQ(l10n.code(), GetParam().expected);
  // code() and language().code must agree.
  EXPECT_EQ(l10n.language().code, GetParam().expected);
}

// A supported code wins over the list (de). "EN" is not taken as given: with ja-JP preferred the
// result is ja, and with an empty list it is en. Region parts are dropped, so pt-BR gives pt and
// zh-Hant-TW gives zh, and case and underscores are accepted, so KO_kr gives ko once the
// unsupported nb-NO is skipped. Unsupported, empty or one-letter entries leave en.
INSTANTIATE_TEST_SUITE_P(Cases, SetLanguage,
                         ::testing::Values(LanguageCase{"de", {"fr-FR"}, "de"}, LanguageCase{"EN", {"ja-JP"}, "ja"},
                                           LanguageCase{"EN", {}, "en"}, LanguageCase{std::nullopt, {"pt-BR"}, "pt"},
                                           LanguageCase{std::nullopt, {"zh-Hant-TW"}, "zh"},
                                           LanguageCase{std::nullopt, {"nb-NO", "KO_kr"}, "ko"},
                                           LanguageCase{std::nullopt, {"nb-NO"}, "en"},
                                           LanguageCase{"xx", {"C", "c"}, "en"},
                                           LanguageCase{std::nullopt, {"", "i"}, "en"}));

TEST_F(L10nFixture, StartsInSpanishBeforeAnyLanguageIsSet) {
  EXPECT_EQ(l10n.code(), "es");
  EXPECT_EQ(l10n.language().nativeName, "Español");
}

// Lookup order is the chosen table, then English, then Spanish, then the key itself; "both" shows
// English is tried before Spanish.
TEST_F(L10nFixture, FallsBackThroughEnglishAndSpanishToTheKey) {
  table("fr", R"({"only.fr": "fr"})");
  table("en", R"({"only.en": "en", "both": "en"})");
  table("es", R"({"only.es": "es", "both": "es"})");
  l10n.setLanguage("fr");
  EXPECT_EQ(l10n.t("only.fr"), "fr");
  EXPECT_EQ(l10n.t("only.en"), "en");
  EXPECT_EQ(l10n.t("both"), "en");
  EXPECT_EQ(l10n.t("only.es"), "es");
  EXPECT_EQ(l10n.t("menu.settings"), "menu.settings");
}

TEST_F(L10nFixture, FillsEveryOccurrenceAndLeavesUnknownPlaceholders) {
  // Every occurrence of a named placeholder is replaced, and names not given stay as written.
  table("en", R"({"k": "{agent} and {agent} meet {service} via {other}"})");
  l10n.setLanguage("en");
  EXPECT_EQ(l10n.t("k", {{"agent", "Dot"}, {"service", "Grok"}}), "Dot and Dot meet Grok via {other}");
  // A value holding a placeholder may be filled by a later pair.
  EXPECT_EQ(l10n.t("k", {{"agent", "{service}"}, {"service", "X"}}), "X and X meet X via {other}");
  // Names match case-sensitively, so {agent} is not filled by Agent.
  EXPECT_EQ(l10n.t("k", {{"Agent", "no"}}), "{agent} and {agent} meet {service} via {other}");
}

TEST_F(L10nFixture, RejectsAWholeTableWithOneNonStringValue) {
  // One numeric value makes L10n refuse the whole de table, so "a" comes from English.
  table("de", R"({"a": "de", "n": 3})");
  table("en", R"({"a": "en"})");
  l10n.setLanguage("de");
  EXPECT_EQ(l10n.t("a"), "en");
  // A table must be an object of string values: arrays, bare strings, nested objects, null values,
  // truncated text and empty text are all refused.
  for (const char* bad : {"[]", "\"x\"", "{\"a\": {\"b\": \"c\"}}", "{\"a\": ", "", "{\"a\": null}"}) {
    EXPECT_FALSE(parseL10nTable(bad)) << bad;
  }
}

TEST_F(L10nFixture, ATableMissingOnceStaysMissingUntilRestart) {
  // The absent it table is remembered; writing it afterwards changes neither lookups nor
  // table("it").
  l10n.setLanguage("it");
  EXPECT_EQ(l10n.t("a"), "a");
  table("it", R"({"a": "it"})");
  EXPECT_EQ(l10n.t("a"), "a");
  EXPECT_TRUE(l10n.table("it").empty());
}

TEST_F(L10nFixture, LaterFoldersAreTriedWhenEarlierOnesFail) {
  TempDir second;
  writeText(second.path() / "ko.json", R"({"a": "ko"})");
  // An unreadable table in the first folder sends loading on to the next folder.
  table("ko", "not json");
  L10n chained({{dir.path(), second.path()}, nullptr});
  chained.setLanguage("ko");
  EXPECT_EQ(chained.t("a"), "ko");
}

}  // namespace
}  // namespace viri
