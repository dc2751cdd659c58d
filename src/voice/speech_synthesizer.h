// The system speech synthesiser, as far as the store's activity meter needs it.
#pragma once

namespace viri {

class SpeechSynthesizer {
 public:
  virtual ~SpeechSynthesizer() = default;
  [[nodiscard]] virtual bool isSpeaking() const = 0;
};

// Stands in until a speech back end is wired: it never speaks.
class SilentSpeechSynthesizer final : public SpeechSynthesizer {
 public:
  [[nodiscard]] bool isSpeaking() const override { return false; }
};

}  // namespace viri
