// The system speech synthesiser on speech-dispatcher. The voices are the speech
// service's (for espeak-ng: each language with each variant); a voice's gender is
// espeak-ng's own for its variant or base voice. Listing them takes more than a
// second, so it happens once, on a thread of its own, together with connecting. The
// service (a process of its own, with a speech engine behind it) is started only when
// something may be spoken: at prepare, at the first utterance or when the voices are
// first asked for, and not when the program starts.
//
// Threading: speak, stop and voices are called on the main thread and never wait for
// the service: requests go to a worker thread of this object, the latest one first
// (a new utterance cuts off the one before). The service's begin, end and cancel
// notices arrive on libspeechd's thread and only set atomic flags that isSpeaking
// reads. Lifetime: kept by the composition root until the end of the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "voice/speech_synthesizer.h"

namespace viri {

class SpeechDispatcherSynthesizer final : public SpeechSynthesizer {
 public:
  SpeechDispatcherSynthesizer();
  SpeechDispatcherSynthesizer(const SpeechDispatcherSynthesizer&) = delete;
  SpeechDispatcherSynthesizer& operator=(const SpeechDispatcherSynthesizer&) = delete;
  ~SpeechDispatcherSynthesizer() override;

  [[nodiscard]] bool isSpeaking() const override;
  // Empty until the service has been started and has listed them.
  [[nodiscard]] std::vector<SystemVoice> voices() const override;
  [[nodiscard]] std::optional<SystemVoice> voiceForLocale(const std::string& locale) const override;
  void speak(const std::string& text, const std::optional<SystemVoice>& voice) override;
  void stop() override;
  void prepare() override;
  void openVoiceSettings() override;

  // Called from libspeechd's thread.
  void noticeBegin();
  void noticeEnd();

 private:
  void connect();
  void work();
  // Starts the worker, which connects first; main thread only.
  void start() const;
  void post(std::function<void(void*)> request);

  mutable std::mutex mutex_;
  void* connection_ = nullptr;  // The SPDConnection; set once by the connecting thread.
  std::vector<SystemVoice> voices_;
  std::atomic<bool> speaking_{false};
  std::atomic<bool> begun_{false};
  std::chrono::steady_clock::time_point saidAt_;
  std::chrono::steady_clock::duration longest_{};  // An utterance never takes longer.
  std::condition_variable wake_;
  std::deque<std::function<void(void*)>> requests_;
  bool quitting_ = false;
  mutable std::thread worker_;
};

}  // namespace viri
