#include "platform/speechd_synthesizer.h"

#include <espeak-ng/speak_lib.h>
#include <glib.h>
#include <libspeechd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "core/text_util.h"

namespace viri {

namespace {

SPDConnection* spd(void* connection) { return static_cast<SPDConnection*>(connection); }

// A notice names no connection, and there is one synthesiser per process.
std::atomic<SpeechDispatcherSynthesizer*> noticeTarget{nullptr};

void onBegin(std::size_t, std::size_t, SPDNotificationType) {
  if (auto* s = noticeTarget.load()) s->noticeBegin();
}
void onEnd(std::size_t, std::size_t, SPDNotificationType) {
  if (auto* s = noticeTarget.load()) s->noticeEnd();
}

// espeak-ng's genders by lower-cased variant name and by base voice name.
std::map<std::string, VoiceGender> espeakGenders() {
  std::map<std::string, VoiceGender> genders;
  if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) < 0) return genders;
  auto record = [&](const espeak_VOICE** list) {
    for (int i = 0; list && list[i]; ++i) {
      const auto g = list[i]->gender == 2 ? VoiceGender::female
                     : list[i]->gender == 1 ? VoiceGender::male
                                            : VoiceGender::unspecified;
      if (list[i]->name) genders.emplace(asciiLower(list[i]->name), g);
    }
  };
  espeak_VOICE filter;
  std::memset(&filter, 0, sizeof filter);
  filter.languages = "variant";
  record(espeak_ListVoices(&filter));
  record(espeak_ListVoices(nullptr));
  espeak_Terminate();
  return genders;
}

// "de" stays "de"; "en-us" becomes "en-US".
std::string localeOf(const char* language) {
  std::string l = language ? language : "";
  if (auto dash = l.find('-'); dash != std::string::npos) {
    for (std::size_t i = dash + 1; i < l.size(); ++i) l[i] = static_cast<char>(std::toupper(l[i]));
  }
  return l;
}

}  // namespace

SpeechDispatcherSynthesizer::SpeechDispatcherSynthesizer() { noticeTarget.store(this); }

void SpeechDispatcherSynthesizer::start() const {
  if (worker_.joinable()) return;
  auto* self = const_cast<SpeechDispatcherSynthesizer*>(this);
  worker_ = std::thread([self] { self->work(); });
}

void SpeechDispatcherSynthesizer::prepare() { start(); }

SpeechDispatcherSynthesizer::~SpeechDispatcherSynthesizer() {
  noticeTarget.store(nullptr);
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (connection_) spd_close(spd(connection_));
}

// Connects and lists the voices, then serves the requests in order.
void SpeechDispatcherSynthesizer::work() {
  connect();
  for (;;) {
    std::function<void(void*)> request;
    void* connection = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return quitting_ || !requests_.empty(); });
      if (quitting_) return;
      request = std::move(requests_.front());
      requests_.pop_front();
      connection = connection_;
    }
    if (connection) {
      request(connection);
    } else {
      speaking_.store(false);  // No service: nothing is said.
    }
  }
}

// Only the latest request waits: each one cancels whatever came before it, and a
// service that stopped answering must not make the requests pile up.
void SpeechDispatcherSynthesizer::post(std::function<void(void*)> request) {
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
    requests_.push_back(std::move(request));
  }
  wake_.notify_one();
}

void SpeechDispatcherSynthesizer::connect() {
  char* error = nullptr;
  SPDConnection* c = spd_open2("virirodad", "speech", nullptr, SPD_MODE_THREADED, nullptr, 1, &error);
  if (error) free(error);
  if (!c) return;
  c->callback_begin = onBegin;
  c->callback_end = onEnd;
  c->callback_cancel = onEnd;
  spd_set_notification_on(c, SPD_BEGIN);
  spd_set_notification_on(c, SPD_END);
  spd_set_notification_on(c, SPD_CANCEL);

  const auto genders = espeakGenders();
  std::vector<SystemVoice> list;
  if (SPDVoice** voices = spd_list_synthesis_voices(c)) {
    for (int i = 0; voices[i]; ++i) {
      const SPDVoice* v = voices[i];
      if (!v->name) continue;
      const std::string variant = v->variant ? v->variant : "none";
      const bool plain = variant.empty() || variant == "none";
      std::string base = v->name;
      if (auto plus = base.find('+'); plus != std::string::npos) base.resize(plus);
      SystemVoice voice;
      voice.identifier = std::string("speechd/") + v->name;
      voice.name = plain ? base : variant;
      voice.language = localeOf(v->language);
      auto it = genders.find(asciiLower(plain ? base : variant));
      voice.gender = it != genders.end() ? it->second : VoiceGender::unspecified;
      list.push_back(std::move(voice));
    }
    free_spd_voices(voices);
  }
  std::lock_guard lock(mutex_);
  connection_ = c;
  voices_ = std::move(list);
}

bool SpeechDispatcherSynthesizer::isSpeaking() const {
  if (!speaking_.load()) return false;
  // A service that never starts an utterance, or never says it ended (no sound
  // device), does not hold the mascot in its speaking state.
  std::lock_guard lock(mutex_);
  const auto since = std::chrono::steady_clock::now() - saidAt_;
  return since < longest_ && (begun_.load() || since < std::chrono::seconds(3));
}

std::vector<SystemVoice> SpeechDispatcherSynthesizer::voices() const {
  start();
  std::lock_guard lock(mutex_);
  return voices_;
}

std::optional<SystemVoice> SpeechDispatcherSynthesizer::voiceForLocale(const std::string& locale) const {
  start();
  std::lock_guard lock(mutex_);
  const std::string code = locale.substr(0, locale.find('-'));
  for (const auto& v : voices_) {
    if (v.language == locale) return v;
  }
  for (const auto& v : voices_) {
    if (v.language == code) return v;
  }
  return std::nullopt;
}

void SpeechDispatcherSynthesizer::speak(const std::string& text, const std::optional<SystemVoice>& voice) {
  // Before the first utterance the worker connects, then says it.
  start();
  {
    std::lock_guard lock(mutex_);
    saidAt_ = std::chrono::steady_clock::now();
    // Far slower than any voice speaks: 5 characters a second, and 5 s more.
    longest_ = std::chrono::seconds(5 + static_cast<long>(text.size() / 5));
  }
  begun_.store(false);
  speaking_.store(true);
  std::string name = voice && voice->identifier.starts_with("speechd/") ? voice->identifier.substr(8) : "";
  post([this, text, name](void* connection) {
    spd_cancel(spd(connection));
    if (!name.empty()) spd_set_synthesis_voice(spd(connection), name.c_str());
    if (spd_say(spd(connection), SPD_TEXT, text.c_str()) < 0) speaking_.store(false);
  });
}

void SpeechDispatcherSynthesizer::stop() {
  speaking_.store(false);
  if (!worker_.joinable()) return;  // Nothing was ever said.
  post([](void* connection) { spd_cancel(spd(connection)); });
}

void SpeechDispatcherSynthesizer::noticeBegin() {
  begun_.store(true);
  speaking_.store(true);
}

void SpeechDispatcherSynthesizer::noticeEnd() {
  speaking_.store(false);
  begun_.store(false);
}

// GNOME's accessibility page holds its speech settings; elsewhere there is none to open.
void SpeechDispatcherSynthesizer::openVoiceSettings() {
  gchar* program = g_find_program_in_path("gnome-control-center");
  if (!program) return;
  const gchar* argv[] = {program, "universal-access", nullptr};
  g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
  g_free(program);
}

}  // namespace viri
