// Push-to-talk: while the mascot is held, the microphone feeds the offline recogniser
// of the interface language, the words so far are the subtitle, and on release the
// transcript is sent as a prompt (at once on a final result, at the latest 1.2 s
// after release). Every failure tears the capture down and says why.
//
// Threading: main thread only; the platform delivers its answers and results there.
// Lifetime: owned by the store through a shared pointer; platform callbacks hold it
// weakly, and answers that belong to an earlier press are dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "config/l10n.h"
#include "core/subtitle_slot.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "voice/speech_recognition.h"
#include "voice/speech_synthesizer.h"

namespace viri {

class PushToTalkHost {
 public:
  virtual ~PushToTalkHost() = default;
  virtual void wakeWebSession() = 0;
  virtual void sendPromptToRealWebSession(const std::optional<std::string>& prompt) = 0;
};

class PushToTalk : public std::enable_shared_from_this<PushToTalk> {
 public:
  struct Parts {
    Scheduler& scheduler;
    L10n& l10n;
    std::shared_ptr<SpeechRecognition> recognition;  // May be empty: no language is supported.
    std::shared_ptr<SpeechSynthesizer> synthesizer;  // May be empty.
    Published<bool>& isPushToTalk;
    Published<MascotActivityState>& activityState;
    Published<bool>& showCommandCapsule;
    Published<std::optional<std::string>>& subtitle;
    SubtitleSlot& subtitles;
    std::weak_ptr<PushToTalkHost> host;
  };
  explicit PushToTalk(Parts parts);
  ~PushToTalk();
  PushToTalk(const PushToTalk&) = delete;
  PushToTalk& operator=(const PushToTalk&) = delete;

  // The hold began.
  void start();
  // The button was released after a hold.
  void stop();

  // The delay between release and the send when no final result came first.
  static constexpr double SEND_DELAY = 1.2;

 private:
  void afterAuthorization(std::uint64_t press, bool authorized);
  void afterMicrophoneAnswer(std::uint64_t press, bool granted);
  void beginRecognition();
  void onRecognition(std::uint64_t press, const std::optional<RecognitionResult>& result, bool error);
  void send();
  void fail(const std::string& message);
  // Stops the microphone and removes the tap.
  void closeCapture();
  void tearDown();
  [[nodiscard]] std::string unavailableMessage();

  Scheduler& scheduler_;
  L10n& l10n_;
  std::shared_ptr<SpeechRecognition> recognition_;
  std::shared_ptr<SpeechSynthesizer> synthesizer_;
  Published<bool>& isPushToTalk_;
  Published<MascotActivityState>& activityState_;
  Published<bool>& showCommandCapsule_;
  Published<std::optional<std::string>>& subtitle_;
  SubtitleSlot& subtitles_;
  std::weak_ptr<PushToTalkHost> host_;

  std::shared_ptr<SpeechRecognizer> recognizer_;
  std::shared_ptr<RecognitionTask> task_;
  std::string transcript_;
  bool sent_ = false;
  // Counts presses, so that a late answer of an earlier press changes nothing.
  std::uint64_t press_ = 0;
  TaskHandle sendTimer_;
};

}  // namespace viri
