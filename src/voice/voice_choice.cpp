/*
 * Ranks the synthesiser's installed voices for a language and gender. genderOf takes the voice's
 * own gender or infers it from a known first name. voiceScore gives a quality class plus a bonus
 * for preferred locales. preferredVoice narrows the voices to the language and then tries tiers in
 * order. Those tiers are natural voices of the wanted gender (the only exact pick), any natural
 * voice, usable voices of the gender, any usable voice, then the platform's per-locale lookup.
 * Within a tier, best() keeps the first voice with the highest score.
 */
#include "voice/voice_choice.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "core/text_util.h"

namespace viri {

namespace {

// Lower-case first names, compared with the first word of the lower-cased voice name; a name in
// neither set leaves the gender unspecified.
const std::unordered_set<std::string>& maleVoiceNames() {
  static const std::unordered_set<std::string> names = {
      "eddy",  "reed",   "rocko",   "grandpa", "fred",   "daniel", "thomas",   "jorge",  "juan",   "diego",
      "carlos", "luca",  "yannick", "martin",  "xander", "yuri",   "otoya",    "hattori", "li-mu", "aaron",
      "arthur", "gordon", "oliver", "rishi",   "aman",   "nicolas", "jacques", "albert", "bruce",  "ralph",
      "junior", "alex",  "tom",     "lee",     "jordi",  "felipe", "henrique", "ricardo", "tarik", "maged",
      "neel",  "evan",   "nathan",  "noah",    "aditya", "eloi",   "otto",     "paolo",  "matteo", "giorgio",
      "hans",  "markus", "pavel",   "maxim",   "dmitri", "ichiro", "takumi",   "minsu",  "jun"};
  return names;
}

const std::unordered_set<std::string>& femaleVoiceNames() {
  static const std::unordered_set<std::string> names = {
      "flo",      "sandy",    "shelley",  "grandma",   "samantha", "karen",   "moira",     "tessa",   "paulina",
      "monica",   "mónica",   "luciana",  "joana",     "amelie",   "amélie",  "marie",     "anna",    "helena",
      "alice",    "federica", "milena",   "tingting",  "meijia",   "sinji",   "kyoko",     "yuna",    "sara",
      "zoe",      "ava",      "allison",  "susan",     "victoria", "kathy",   "fiona",     "veena",   "catherine",
      "isabela",  "marisol",  "francisca", "angelica", "soledad",  "ellen",   "nora",      "ioana",   "audrey",
      "aurelie",  "petra",    "katja",    "emma",      "chiara",   "katya",   "elena",     "lekha",   "damayanti",
      "yelda",    "mei-jia",  "sin-ji",   "o-ren",     "kanya",    "zuzana",  "laura",     "carmit",  "mariska",
      "alva",     "klara",    "satu",     "lana"};
  return names;
}

// Matched case-insensitively as substrings of the identifier; a match marks the voice as never
// natural.
constexpr std::array<std::string_view, 3> EXCLUDED_MARKERS = {"eloquence", "speech.synthesis.voice", "super-compact"};

bool excluded(const SystemVoice& voice) {
  const std::string id = asciiLower(voice.identifier);
  return std::any_of(EXCLUDED_MARKERS.begin(), EXCLUDED_MARKERS.end(),
                     [&](std::string_view m) { return id.find(m) != std::string::npos; });
}

// The earliest of the highest score.
std::optional<SystemVoice> best(const std::vector<SystemVoice>& candidates, const std::vector<std::string>& locales) {
  std::optional<SystemVoice> top;
  int topScore = 0;
  for (const auto& v : candidates) {
    const int s = voiceScore(v, locales);
    // Only a strictly higher score replaces the current pick, so ties keep the earlier voice. The
    // first candidate is always taken because top is empty.
    if (!top || s > topScore) {
      top = v;
      topScore = s;
    }
  }
  return top;
}

}  // namespace

VoiceGender genderOf(const SystemVoice& voice) {
  if (voice.gender != VoiceGender::unspecified) return voice.gender;
  // Lower case of ASCII letters; the names' accented letters are in both spellings.
  std::string name = asciiLower(voice.name);
  // "Daniel (Enhanced)" becomes "daniel", which is male. With no space or parenthesis, npos keeps
  // the whole name.
  name = name.substr(0, name.find_first_of(" ("));
  if (maleVoiceNames().contains(name)) return VoiceGender::male;
  if (femaleVoiceNames().contains(name)) return VoiceGender::female;
  return VoiceGender::unspecified;
}

int voiceScore(const SystemVoice& voice, const std::vector<std::string>& speechLocales) {
  int bonus = 0;
  // With speechLocales {"es-ES", "es-MX"}, an es-MX voice gets 9, and a locale not in the list
  // gets 0. Only an exact locale match counts.
  for (std::size_t i = 0; i < speechLocales.size(); ++i) {
    if (voice.language == speechLocales[i]) {
      bonus = 10 - static_cast<int>(i);
      break;
    }
  }
  // Excluded voices score at most 10, below every other voice (1000 and up).
  if (excluded(voice)) return bonus;
  // An identifier containing "siri" outranks every quality class. A premium es-ES voice in the
  // example above scores 3010.
  if (asciiLower(voice.identifier).find("siri") != std::string::npos) return 4000 + bonus;
  switch (voice.quality) {
    case VoiceQuality::premium:
      return 3000 + bonus;
    case VoiceQuality::enhanced:
      return 2000 + bonus;
    case VoiceQuality::standard:
      break;
  }
  return 1000 + bonus;
}

VoicePick preferredVoice(const std::vector<SystemVoice>& voices, const AppLanguage& language,
                         const std::string& gender,
                         const std::function<std::optional<SystemVoice>(const std::string&)>& voiceForLocale) {
  // Any value other than "male" is treated as female.
  const VoiceGender wanted = gender == "male" ? VoiceGender::male : VoiceGender::female;
  std::vector<SystemVoice> languageVoices;
  for (const auto& v : voices) {
    // Prefix match on the language code, so code "es" keeps both "es-ES" and "es-MX" voices.
    if (v.language.starts_with(language.code)) languageVoices.push_back(v);
  }
  auto ofGender = [&](const std::vector<SystemVoice>& list) {
    std::vector<SystemVoice> out;
    std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](const auto& v) { return genderOf(v) == wanted; });
    return out;
  };
  std::vector<SystemVoice> natural;
  std::copy_if(languageVoices.begin(), languageVoices.end(), std::back_inserter(natural),
               [](const auto& v) { return !excluded(v); });
  if (auto matching = ofGender(natural); !matching.empty()) return {best(matching, language.speechLocales), true};
  if (!natural.empty()) return {best(natural, language.speechLocales), false};

  std::vector<SystemVoice> usable;
  // This filter is case-sensitive and checks only two of the markers, so super-compact voices,
  // left out of natural, can come back here.
  std::copy_if(languageVoices.begin(), languageVoices.end(), std::back_inserter(usable), [](const auto& v) {
    return v.identifier.find("eloquence") == std::string::npos &&
           v.identifier.find("speech.synthesis.voice") == std::string::npos;
  });
  if (auto matching = ofGender(usable); !matching.empty()) return {best(matching, language.speechLocales), false};
  if (!usable.empty()) return {best(usable, language.speechLocales), false};

  // Last resort: the first preferred locale the platform answers for, without ranking.
  if (voiceForLocale) {
    for (const auto& locale : language.speechLocales) {
      if (auto v = voiceForLocale(locale)) return {v, false};
    }
  }
  // No voice and not exact; the synthesiser then speaks with its default voice.
  return {};
}

}  // namespace viri
