// Choosing the system voice: which installed voice best fits the interface language
// and the user's preferred gender. Pure functions over the voices the synthesiser
// reports; the synthesiser itself is a port (voice/speech_synthesizer.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/app_language.h"

namespace viri {

enum class VoiceQuality { standard, enhanced, premium };
enum class VoiceGender { unspecified, female, male };

struct SystemVoice {
  std::string identifier;
  std::string name;
  std::string language;  // A locale such as "es-MX".
  VoiceQuality quality = VoiceQuality::standard;
  VoiceGender gender = VoiceGender::unspecified;
  bool operator==(const SystemVoice&) const = default;
};

// The voice's own gender, else the one its first name tells (the part of the
// lower-cased name before the first space or opening parenthesis), else none.
VoiceGender genderOf(const SystemVoice& voice);

// Higher is better: a quality class, plus a bonus for the language's preferred
// locales (10 for the first, 9 for the second...). Voices that are never natural
// get the bonus alone.
int voiceScore(const SystemVoice& voice, const std::vector<std::string>& speechLocales);

struct VoicePick {
  std::optional<SystemVoice> voice;
  bool exact = false;  // A natural voice of the preferred gender for the language.
};

// `gender` is "female" or "male"; voiceForLocale asks the platform for any voice of a locale.
VoicePick preferredVoice(const std::vector<SystemVoice>& voices, const AppLanguage& language,
                         const std::string& gender,
                         const std::function<std::optional<SystemVoice>(const std::string&)>& voiceForLocale);

}  // namespace viri
