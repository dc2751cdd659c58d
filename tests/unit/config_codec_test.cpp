/*
 * Fixes the JSON form of the local configuration. encodeConfig of the default record must equal
 * FRESH_FILE byte for byte, and a record with every field set must survive an encode and decode
 * unchanged. decodeConfig is tested on single edits to that text, and it accepts or refuses the
 * whole file, never part of it. migrateLoadedConfig is tested on its repairs of the mascot choice
 * and of the "ravo" and "muse" URLs, and on which of those repairs set scheduleSave.
 */
#include <gtest/gtest.h>

#include "config/local_config.h"
#include "core/json_util.h"
#include "websession/assistant_catalog.h"

namespace viri {
namespace {

// This is the exact encoder output for the default record: two-space indent, " : " between key and
// value, '/' escaped as "\/", and keys in alphabetical order. Optional fields the default leaves
// empty, such as globalShortcut or posX, do not appear at all.
const char* const FRESH_FILE = R"({
  "borderAccent" : "cyan",
  "customURLs" : {
    "grokbot" : "https:\/\/grok.com\/",
    "muse" : "https:\/\/manus.im\/",
    "ravo" : "https:\/\/chatgpt.com\/ravo\/3f6c2a1e-8b4d-4e5f-9a7c-1d2e3f4a5b6c~9e1f4c7a2b8d0e3f5a6c1b9d7e2f4a08"
  },
  "dotAgentName" : "Vantrel",
  "mascotScale" : 1,
  "selectedAssistantId" : "ravo",
  "selectedDotColor" : "Cyan",
  "selectedDotMascot" : "orb",
  "updatedAt" : "2026-01-31T09:05:00Z",
  "verifiedAccounts" : {},
  "voiceReadbackEnabled" : true
})";

TEST(ConfigCodec, FreshRecordIsWrittenByteForByte) {
  // The expected text is wrapped in an optional because encodeConfig returns nothing when a value
  // cannot be written.
  EXPECT_EQ(encodeConfig(makeDefaultConfig("2026-01-31T09:05:00Z")), std::optional<std::string>(FRESH_FILE));
}

TEST(ConfigCodec, EveryFieldSurvivesARoundTrip) {
  auto c = makeDefaultConfig("2026-01-31T09:05:00Z");
  c.qenMascotDefaultApplied = false;
  c.appLanguage = "pt";
  c.voiceGender = "male";
  c.useAgentVoice = true;
  // An empty string must come back as an empty string, not as an absent value.
  c.globalShortcut = "";  // No shortcut, which is not the same as none stored.
  c.mascotNames = StringMap{{"Iggy", "Ig \"the\" / pet\n"}, {"orb", "Ørb 🙂"}};
  c.posX = -12.5;
  c.posY = 0.1;
  c.mascotScale = 1.35;
  c.verifiedAccounts = {{"ravo", "Dot Vantrel"}};
  c.voiceReadbackEnabled = false;
  auto text = encodeConfig(c);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"posX\" : -12.5"), std::string::npos);
  EXPECT_NE(text->find("\"mascotScale\" : 1.35"), std::string::npos);
  EXPECT_NE(text->find("Ig \\\"the\\\" \\/ pet\\n"), std::string::npos);
  // Whole-record equality means any field the encoder drops or the decoder misreads fails here.
  EXPECT_EQ(decodeConfig(*text), c);
}

TEST(ConfigCodec, TheGlobalShortcutIsReadLenientlyAndFilesWithoutItLoadAsBefore) {
  auto old = decodeConfig(FRESH_FILE);
  ASSERT_TRUE(old);
  EXPECT_EQ(*old, makeDefaultConfig("2026-01-31T09:05:00Z"));
  // String values are kept as written, even an empty one or one that is not a valid shortcut. A
  // number, null or array becomes nullopt without refusing the file, unlike the strict checks on
  // other keys.
  const std::pair<Json, std::optional<std::string>> cases[] = {
      {"<Super>k", "<Super>k"},
      {"", ""},
      {"not a shortcut", "not a shortcut"},  // Kept; reading it falls back.
      {42, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({"<Super>k"}), std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    Json doc = Json::parse(FRESH_FILE);
    doc["globalShortcut"] = value;
    const auto decoded = decodeConfig(doc.dump());
    ASSERT_TRUE(decoded) << value.dump();
    EXPECT_EQ(decoded->globalShortcut, expected) << value.dump();
    // Clearing the shortcut and comparing with the plain decode shows that the odd value changed
    // no other field.
    auto rest = *decoded;
    rest.globalShortcut.reset();
    EXPECT_EQ(rest, *old) << value.dump();
  }
}

TEST(ConfigCodec, NumbersThatJsonCannotHoldAreNotWritten) {
  auto c = makeDefaultConfig("x");
  // Infinity has no JSON form, so the whole encode yields nothing instead of writing a file that
  // could not be read back.
  c.posX = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(encodeConfig(c));
}

struct DecodeCase {
  const char* name;
  // The edit works on the parsed FRESH_FILE, which is then dumped again and decoded; accepted is
  // the expected has_value.
  std::function<void(Json&)> edit;
  bool accepted;
};

class ConfigDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ConfigDecode, AcceptsOrRejectsTheWholeFile) {
  Json doc = Json::parse(FRESH_FILE);
  GetParam().edit(doc);
  EXPECT_EQ(decodeConfig(doc.dump()).has_value(), GetParam().accepted);
}

// A missing, null or wrongly typed required key refuses the file, and so does a wrong type inside
// the URL or name maps. Optional keys may be null. An integer is taken where mascotScale expects a
// number, but a string is not, and neither is a number for the readback flag. Unknown keys are
// ignored, and the top level must be an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDecode,
    ::testing::Values(DecodeCase{"Unchanged", [](Json&) {}, true},
                      DecodeCase{"MissingVerifiedAccounts", [](Json& d) { d.erase("verifiedAccounts"); }, false},
                      DecodeCase{"MissingUpdatedAt", [](Json& d) { d.erase("updatedAt"); }, false},
                      DecodeCase{"NullRequiredKey", [](Json& d) { d["selectedDotColor"] = nullptr; }, false},
                      DecodeCase{"ScaleAsString", [](Json& d) { d["mascotScale"] = "1"; }, false},
                      DecodeCase{"ScaleAsInteger", [](Json& d) { d["mascotScale"] = 2; }, true},
                      DecodeCase{"ReadbackAsNumber", [](Json& d) { d["voiceReadbackEnabled"] = 1; }, false},
                      DecodeCase{"UrlMapWithNumber", [](Json& d) { d["customURLs"]["x"] = 3; }, false},
                      DecodeCase{"UrlsAsArray", [](Json& d) { d["customURLs"] = Json::array(); }, false},
                      DecodeCase{"OptionalsNull",
                                 [](Json& d) {
                                   for (auto k : {"qenMascotDefaultApplied", "appLanguage", "voiceGender",
                                                  "useAgentVoice", "mascotNames", "posX", "posY"})
                                     d[k] = nullptr;
                                 },
                                 true},
                      DecodeCase{"OptionalWrongType", [](Json& d) { d["posX"] = "12"; }, false},
                      DecodeCase{"NamesWithNumber",
                                 [](Json& d) {
                                   d["mascotNames"] = {{"orb", 1}};
                                 },
                                 false},
                      DecodeCase{"UnknownKeysIgnored",
                                 [](Json& d) {
                                   d["somethingNew"] = {1, 2, 3};
                                 },
                                 true},
                      DecodeCase{"TopLevelArray", [](Json& d) { d = Json::array({1}); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ConfigDecodeText, MalformedTruncatedDeepOrHugeTextIsRejected) {
  const std::string fresh = FRESH_FILE;
  EXPECT_FALSE(decodeConfig(fresh.substr(0, fresh.size() / 2)));
  EXPECT_FALSE(decodeConfig(""));
  EXPECT_FALSE(decodeConfig("\xff\xfe{}"));
  // Arrays nested 100000 deep must be refused like any other malformed text.
  EXPECT_FALSE(decodeConfig(std::string(100000, '[') + std::string(100000, ']')));
  std::string bigNumber = fresh;
  // 17 is the length of "\"mascotScale\" : 1", which becomes 1e999, a value beyond the range of a
  // double that must refuse the file.
  bigNumber.replace(bigNumber.find("\"mascotScale\" : 1"), 17, "\"mascotScale\" : 1e999");
  EXPECT_FALSE(decodeConfig(bigNumber));
}

struct MigrationCase {
  const char* name;
  std::function<void(LocalVirirodadConfig&)> edit;
  std::function<void(const LocalVirirodadConfig&)> check;
  // saves is the expected scheduleSave from migrateLoadedConfig; check runs on the config after it
  // has been changed in place.
  bool saves;
};

class ConfigMigration : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(ConfigMigration, RepairsOnlyWhatItShould) {
  auto c = makeDefaultConfig("t");
  // The base has the flag set and a non-default mascot, so only the case's own edit can trigger a
  // reset.
  c.qenMascotDefaultApplied = true;
  c.selectedDotMascot = "Iggy";
  GetParam().edit(c);
  EXPECT_EQ(migrateLoadedConfig(c).scheduleSave, GetParam().saves);
  GetParam().check(c);
}

// Only the mascot reset asks for a save; the URL repairs change customURLs but leave scheduleSave
// false. "ravo" is rewritten only when it is exactly the root with a trailing slash, and it is
// added when missing. "muse" is reset only on the two listed hosts, and it is not created when
// absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigMigration,
    ::testing::Values(
        MigrationCase{"FlagTrueKeepsMascot", [](auto&) {},
                      [](const auto& c) { EXPECT_EQ(c.selectedDotMascot, "Iggy"); }, false},
        MigrationCase{"FlagFalseResetsMascot", [](auto& c) { c.qenMascotDefaultApplied = false; },
                      [](const auto& c) {
                        EXPECT_EQ(c.selectedDotMascot, "orb");
                        EXPECT_EQ(c.qenMascotDefaultApplied, true);
                      },
                      true},
        MigrationCase{"FlagAbsentResetsMascot", [](auto& c) { c.qenMascotDefaultApplied.reset(); },
                      [](const auto& c) { EXPECT_EQ(c.selectedDotMascot, "orb"); }, true},
        MigrationCase{"BareChatGptRootBecomesDefaultAgent",
                      [](auto& c) { c.customURLs["ravo"] = "https://chatgpt.com/"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("ravo"), DEFAULT_DOT_AGENT_URL); }, false},
        MigrationCase{"OtherAgentPageStays", [](auto& c) { c.customURLs["ravo"] = "https://chatgpt.com/ravo/other~1"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("ravo"), "https://chatgpt.com/ravo/other~1"); },
                      false},
        MigrationCase{"RootWithoutSlashStays", [](auto& c) { c.customURLs["ravo"] = "https://chatgpt.com"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("ravo"), "https://chatgpt.com"); }, false},
        MigrationCase{"MissingAgentEntryIsAdded", [](auto& c) { c.customURLs.erase("ravo"); },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("ravo"), DEFAULT_DOT_AGENT_URL); }, false},
        MigrationCase{"MuseOnGrokHostIsReset", [](auto& c) { c.customURLs["muse"] = "https://grok.com/muse"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("muse"), MUSE_ROOT_URL); }, false},
        MigrationCase{"MuseOnLegacyComHostIsReset", [](auto& c) { c.customURLs["muse"] = "https://manus.com/app"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("muse"), MUSE_ROOT_URL); }, false},
        MigrationCase{"MuseElsewhereStays", [](auto& c) { c.customURLs["muse"] = "https://manus.im/app/x"; },
                      [](const auto& c) { EXPECT_EQ(c.customURLs.at("muse"), "https://manus.im/app/x"); }, false},
        MigrationCase{"NoMuseEntryStaysAbsent", [](auto& c) { c.customURLs.erase("muse"); },
                      [](const auto& c) { EXPECT_FALSE(c.customURLs.contains("muse")); }, false}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace viri
