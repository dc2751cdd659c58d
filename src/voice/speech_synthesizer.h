// The system speech synthesiser: its installed voices, speaking one utterance at a
// time (a new one cuts off the one in progress), and whether it is speaking now.
//
// Threading: called on the main thread; isSpeaking() may reflect callbacks that the
// implementation receives on its own thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "voice/voice_choice.h"

namespace viri {

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  [[nodiscard]] virtual bool isSpeaking() const = 0;
  // The installed voices, in the platform's order; empty while they are still being read.
  [[nodiscard]] virtual std::vector<SystemVoice> voices() const { return {}; }
  // Any voice of the locale, or none.
  [[nodiscard]] virtual std::optional<SystemVoice> voiceForLocale(const std::string& /*locale*/) const {
    return std::nullopt;
  }
  // Speaks at the default rate with the voice, or the platform's default voice.
  virtual void speak(const std::string& /*text*/, const std::optional<SystemVoice>& /*voice*/) {}
  // Stops at once, not at a word boundary.
  virtual void stop() {}
  // Something may soon be spoken: the service may start now, ahead of the first
  // utterance, rather than at that utterance (or never, when nothing is spoken).
  virtual void prepare() {}
  // Opens the desktop's settings where voices are installed, where it has them.
  virtual void openVoiceSettings() {}
};

// Stands in where no speech service is available: it never speaks.
class SilentSpeechSynthesizer final : public SpeechSynthesizer {
 public:
  [[nodiscard]] bool isSpeaking() const override { return false; }
};

}  // namespace viri
