// Offline recognition with PocketSphinx for one locale. The model is loaded once, on
// the recogniser's own thread, at the first task; the one decoder then stays alive
// for the whole run and decodes one utterance per task, from the first buffer to the
// end of audio (never cut at pauses). Partial results are reported about four times
// a second of audio when they change, the final one after the end of audio.
//
// Threading: startTask, endAudio and cancel on the main thread; append from any
// thread. Decoding runs on a worker thread of this object; results are handed to the
// main loop, and a cancelled task's results are dropped there.
// Lifetime: kept by the recognition service for the whole run; a live task keeps
// the decoder alive.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "voice/speech_recognition.h"

namespace viri {

struct SphinxModel {
  std::filesystem::path acousticModel;  // A folder with "mdef".
  std::filesystem::path languageModel;  // ".lm.bin", ".lm" or ".lm.DMP".
  std::filesystem::path dictionary;     // ".dict".
};

// The model for a locale such as "en-US": a folder named after it in lower case
// ("en-us") in one of the roots, holding an acoustic model folder, a language model
// and a dictionary. The first root that has a complete one wins.
std::optional<SphinxModel> findSphinxModel(const std::string& locale,
                                           const std::vector<std::filesystem::path>& roots);

// Decoder settings beyond the model: pairs such as {"-lw", "6.5"}.
using SphinxSettings = std::vector<std::pair<std::string, std::string>>;

// The settings push-to-talk uses, measured on spoken assistant prompts.
const SphinxSettings& defaultSphinxSettings();

class SphinxRecognizer final : public SpeechRecognizer {
 public:
  SphinxRecognizer(SphinxModel model, SphinxSettings settings);
  ~SphinxRecognizer() override;
  SphinxRecognizer(const SphinxRecognizer&) = delete;
  SphinxRecognizer& operator=(const SphinxRecognizer&) = delete;

  // False once the model failed to load.
  [[nodiscard]] bool isAvailable() const override;
  std::shared_ptr<RecognitionTask> startTask(RecognitionHandler handler) override;

  // Loads the model now, on the worker thread, so that a first press finds it ready.
  void preload();

  class Engine;

 private:
  std::shared_ptr<Engine> engine_;
};

}  // namespace viri
