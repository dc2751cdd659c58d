/*
 * Finds and caches one PocketSphinx recogniser per locale under the given model roots, and answers
 * both permission questions through the main loop. Recognition permission is always granted;
 * microphone permission follows whether the audio input prepares.
 */
#include "platform/offline_speech_recognition.h"

#include <glib.h>

#include "platform/glib_scheduler.h"

namespace viri {

OfflineSpeechRecognition::OfflineSpeechRecognition(std::vector<std::filesystem::path> modelRoots)
    : modelRoots_(std::move(modelRoots)) {}

std::vector<std::filesystem::path> OfflineSpeechRecognition::defaultModelRoots() {
  return {std::filesystem::path(g_get_user_data_dir()) / "QENVirirodad" / "speech-models",
          "/usr/share/pocketsphinx/model"};
}

std::shared_ptr<SpeechRecognizer> OfflineSpeechRecognition::recognizerFor(const std::string& locale) {
  // Only found recognisers are cached, so a locale without a model searches the roots again on
  // every call.
  if (auto it = recognizers_.find(locale); it != recognizers_.end()) return it->second;
  auto model = findSphinxModel(locale, modelRoots_);
  if (!model) return nullptr;
  auto recognizer = std::make_shared<SphinxRecognizer>(std::move(*model), defaultSphinxSettings());
  // The model loads while the permission questions are answered.
  recognizer->preload();
  recognizers_.emplace(locale, recognizer);
  return recognizer;
}

void OfflineSpeechRecognition::requestAuthorization(std::function<void(bool)> answer) {
  // Posted rather than called at once, so the answer arrives on the main loop like the
  // microphone's.
  postToMainLoop([answer = std::move(answer)] { answer(true); });
}

void OfflineSpeechRecognition::requestMicrophoneAccess(std::function<void(bool)> answer) {
  // The capture is prepared now; only its result waits for the main loop.
  const bool granted = input_.prepare();
  postToMainLoop([answer = std::move(answer), granted] { answer(granted); });
}

}  // namespace viri
