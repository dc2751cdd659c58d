/*
 * Checks how a system voice is chosen: its gender comes from the platform or else from its first
 * name, a score ranks it by its class and by where its locale sits in the language's list, and
 * preferredVoice picks the best natural voice of the wanted gender, falling back step by step.
 * Small helpers look up a language by code and build voices with default quality and gender.
 */
#include <gtest/gtest.h>

#include "voice/voice_choice.h"

namespace viri {
namespace {

// Returns the entry of APP_LANGUAGES() with this code. An unknown code throws, so a mistyped code
// fails the test instead of yielding some other language.
const AppLanguage& language(const std::string& code) {
  for (const auto& l : APP_LANGUAGES()) {
    if (l.code == code) return l;
  }
  throw std::runtime_error(code);
}

// Quality defaults to standard and gender to unspecified, so each case names only what it tests.
SystemVoice voice(std::string id, std::string name, std::string lang, VoiceQuality q = VoiceQuality::standard,
                  VoiceGender g = VoiceGender::unspecified) {
  return {std::move(id), std::move(name), std::move(lang), q, g};
}

// A locale lookup that never finds a voice, for cases where the platform fallback must not decide
// the pick.
const auto noLocaleVoice = [](const std::string&) { return std::optional<SystemVoice>(); };

TEST(VoiceChoice, GenderFromThePlatformElseFromTheFirstName) {
  // With no platform gender, the first name decides, even when the name carries a parenthesised
  // suffix.
  EXPECT_EQ(genderOf(voice("a", "Eddy (English (US))", "en-US")), VoiceGender::male);
  EXPECT_EQ(genderOf(voice("a", "Anna", "de-DE")), VoiceGender::female);
  // An accented first name still matches.
  EXPECT_EQ(genderOf(voice("a", "Mónica", "es-ES")), VoiceGender::female);
  // A gender given by the platform overrides the name: Anna would be female by name but is
  // reported male here.
  EXPECT_EQ(genderOf(voice("a", "Anna", "de-DE", VoiceQuality::standard, VoiceGender::male)), VoiceGender::male);
  EXPECT_EQ(genderOf(voice("a", "Robot 7", "en-US")), VoiceGender::unspecified);
}

TEST(VoiceChoice, ScoresByClassThenByTheLanguagesLocaleOrder) {
  const auto& es = language("es").speechLocales;
  // The expected totals split into a class part (4000, 3000, 2000, 1000) and a locale part (10 for
  // es-MX, 9 for es-US, 8 for es-ES, 0 for es-AR). The first identifier's class outranks premium
  // quality.
  EXPECT_EQ(voiceScore(voice("com.x.siri.a", "A", "es-MX"), es), 4010);
  EXPECT_EQ(voiceScore(voice("p", "A", "es-US", VoiceQuality::premium), es), 3009);
  EXPECT_EQ(voiceScore(voice("e", "A", "es-ES", VoiceQuality::enhanced), es), 2008);
  EXPECT_EQ(voiceScore(voice("d", "A", "es-AR"), es), 1000);
  // These two identifiers get no class part, only es-MX's 10, even at premium quality.
  EXPECT_EQ(voiceScore(voice("com.x.Eloquence.a", "A", "es-MX", VoiceQuality::premium), es), 10);
  EXPECT_EQ(voiceScore(voice("x.super-compact.siri", "A", "es-MX"), es), 10);
}

TEST(VoiceChoice, PicksTheBestNaturalVoiceOfTheGenderAndSaysWhenThereIsNone) {
  // German with only Anna, gender unspecified by the platform: her name makes her female.
  const auto anna = voice("de.anna", "Anna", "de-DE");
  auto pick = preferredVoice({anna, voice("fr.x", "Amelie", "fr-FR")}, language("de"), "female", noLocaleVoice);
  EXPECT_EQ(pick.voice, anna);
  EXPECT_TRUE(pick.exact);

  // Male wanted, only female natural voices: the best of them, not exact.
  const auto paulina = voice("es.paulina", "Paulina", "es-MX", VoiceQuality::enhanced);
  pick = preferredVoice({voice("es.monica", "Monica", "es-ES"), paulina}, language("es"), "male", noLocaleVoice);
  EXPECT_EQ(pick.voice, paulina);
  EXPECT_FALSE(pick.exact);

  // Equal scores: the first listed wins.
  const auto first = voice("en.1", "Tom", "en-US");
  pick = preferredVoice({first, voice("en.2", "Alex", "en-US")}, language("en"), "male", noLocaleVoice);
  EXPECT_EQ(pick.voice, first);

  // Only voices that are never natural: one of them, never exact; none at all: the
  // platform's voice for a locale of the language, in order.
  const auto compact = voice("en.super-compact.karen", "Karen", "en-AU");
  pick = preferredVoice({compact}, language("en"), "female", noLocaleVoice);
  EXPECT_EQ(pick.voice, compact);
  EXPECT_FALSE(pick.exact);
  std::vector<std::string> asked;
  pick = preferredVoice({}, language("en"), "female", [&](const std::string& locale) {
    asked.push_back(locale);
    return locale == "en-GB" ? std::optional<SystemVoice>(voice("gb", "Default", "en-GB")) : std::nullopt;
  });
  // Locales are asked in the language's order, and asking stops at the first hit, so en-GB is the
  // last one asked.
  EXPECT_EQ(asked, (std::vector<std::string>{"en-US", "en-GB"}));
  ASSERT_TRUE(pick.voice);
  EXPECT_EQ(pick.voice->identifier, "gb");
  // With no voices and no locale voice, the pick carries no voice at all.
  EXPECT_FALSE(preferredVoice({}, language("ja"), "male", noLocaleVoice).voice);
}

}  // namespace
}  // namespace viri
