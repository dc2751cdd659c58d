// Push-to-talk's platform service: PocketSphinx recognisers for the locales whose
// models are installed, and the GStreamer microphone. Recognition runs on this
// machine, so its permission is always granted; the microphone counts as granted
// when its capture opens (a sound server that refuses the program refuses it here).
//
// Threading: main thread only; answers are delivered on the main loop.
// Lifetime: kept by the composition root for the whole run.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "platform/gst_audio_input.h"
#include "platform/sphinx_recognizer.h"
#include "voice/speech_recognition.h"

namespace viri {

class OfflineSpeechRecognition final : public SpeechRecognition {
 public:
  // Model roots are searched in order (see findSphinxModel).
  explicit OfflineSpeechRecognition(std::vector<std::filesystem::path> modelRoots);

  std::shared_ptr<SpeechRecognizer> recognizerFor(const std::string& locale) override;
  void requestAuthorization(std::function<void(bool)> answer) override;
  void requestMicrophoneAccess(std::function<void(bool)> answer) override;
  AudioInput& audioInput() override { return input_; }

  // Where models are looked for by default: the user's own, then the system's.
  static std::vector<std::filesystem::path> defaultModelRoots();

 private:
  std::vector<std::filesystem::path> modelRoots_;
  std::map<std::string, std::shared_ptr<SphinxRecognizer>> recognizers_;
  GstAudioInput input_;
};

}  // namespace viri
