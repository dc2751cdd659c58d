// The mascot's voice: answers read aloud by the assistant's own web app (its
// read-aloud button on the latest reply, followed while the page plays) or by the
// system synthesiser with the best voice for the interface language and the user's
// preferred gender, the note about a missing natural voice, and the voice sample.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; page callbacks hold it weakly and its playback poll stops with it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "voice/speech_synthesizer.h"
#include "websession/assistant_catalog.h"
#include "websession/web_engine.h"

namespace viri {

class SpeechHost {
 public:
  virtual ~SpeechHost() = default;
  [[nodiscard]] virtual std::string mascotName() const = 0;
  [[nodiscard]] virtual AssistantDefinition currentAssistant() const = 0;
  virtual void wakeWebSession() = 0;
  virtual void showTransientSubtitle(const std::string& text, double seconds) = 0;
  // No value sends the capsule's input.
  virtual void sendPromptToRealWebSession(const std::optional<std::string>& prompt) = 0;
  virtual void saveConfigToDisk() = 0;
};

class SpeechOutput : public std::enable_shared_from_this<SpeechOutput> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebView& view;
    L10n& l10n;
    std::shared_ptr<SpeechSynthesizer> synthesizer;  // May be empty: nothing is spoken.
    Published<LocalVirirodadConfig>& config;
    Published<std::optional<std::string>>& voiceNote;
    Published<MascotActivityState>& activityState;
    std::weak_ptr<SpeechHost> host;
  };
  explicit SpeechOutput(Parts parts);

  void speak(const std::string& text);
  // Lets the system synthesiser start ahead of an utterance that may come.
  void prepare();
  [[nodiscard]] VoicePick preferredVoice() const;
  void speakAnswer(const std::string& text);
  void setVoiceGender(const std::string& gender);
  void speakVoiceSample();
  void openVoiceDownloads();
  // Keeps the mascot speaking while the page plays the agent's voice.
  void trackAgentVoice(double estimatedSeconds);
  // Presses the page's voice-call or dictation button; without one, asks the agent
  // by an ordinary prompt to talk by voice.
  void toggleRealWebVoiceMode();
  // True while the page's playback is being followed: it owns the speaking state.
  [[nodiscard]] bool tracksAgentVoice() const { return agentVoiceTimer_.pending(); }

 private:
  [[nodiscard]] const AppLanguage& currentLanguage() const;

  Scheduler& scheduler_;
  WebView& view_;
  L10n& l10n_;
  std::shared_ptr<SpeechSynthesizer> synthesizer_;
  Published<LocalVirirodadConfig>& config_;
  Published<std::optional<std::string>>& voiceNote_;
  Published<MascotActivityState>& activityState_;
  std::weak_ptr<SpeechHost> host_;
  TaskHandle agentVoiceTimer_;
  std::uint64_t agentVoiceRun_ = 0;
};

}  // namespace viri
