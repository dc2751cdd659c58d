// The offline speech recogniser and the microphone, as push-to-talk sees them.
//
// A recogniser serves one locale. A recognition task is fed buffers of 16 kHz mono
// 16-bit samples, reports the best transcription so far (and a final one after the
// end of audio), and can be cancelled. The microphone delivers buffers of 1024 frames
// to the one tap installed on it.
//
// Threading: every method is called on the main thread, except RecognitionTask::append,
// which the microphone's tap calls on the capture thread. Every callback (permission
// answers, results, errors) is delivered on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace viri {

struct RecognitionResult {
  std::string text;
  bool isFinal = false;
};

// Called with a result, with an error, or both; possibly many times.
using RecognitionHandler = std::function<void(const std::optional<RecognitionResult>& result, bool error)>;
using AudioTap = std::function<void(std::span<const std::int16_t> samples)>;

class RecognitionTask {
 public:
  virtual ~RecognitionTask() = default;
  // Thread-safe; samples are copied.
  virtual void append(std::span<const std::int16_t> samples) = 0;
  // No more audio: the task decodes what it has and reports a final result.
  virtual void endAudio() = 0;
  // No further callbacks after this returns.
  virtual void cancel() = 0;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  [[nodiscard]] virtual bool isAvailable() const = 0;
  // Starts a dictation task with partial results on.
  virtual std::shared_ptr<RecognitionTask> startTask(RecognitionHandler handler) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // One tap at a time; installing replaces nothing, remove first.
  virtual void installTap(AudioTap tap) = 0;
  virtual void removeTap() = 0;
  // Starts capturing; false when the capture could not start.
  virtual bool start() = 0;
  [[nodiscard]] virtual bool isRunning() const = 0;
  virtual void stop() = 0;
};

class SpeechRecognition {
 public:
  virtual ~SpeechRecognition() = default;
  // A recogniser for a locale such as "en-US", or none when the locale is not supported.
  virtual std::shared_ptr<SpeechRecognizer> recognizerFor(const std::string& locale) = 0;
  virtual void requestAuthorization(std::function<void(bool authorized)> answer) = 0;
  virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
  // The microphone; the same object for the whole run.
  virtual AudioInput& audioInput() = 0;
};

}  // namespace viri
