/*
 * Reads text aloud and keeps the mascot's speaking state and voice note in step with it. speak()
 * uses the system synthesiser with the voice that preferredVoice() picks, and notes when no
 * natural voice of the preferred gender exists. speakAnswer() first asks the page to play its own
 * read-aloud. If the page reports PLAYING, trackAgentVoice() polls the page until playback ends.
 * Otherwise it falls back to speak() and prepends an explanatory note. agentVoiceRun_ and
 * agentVoiceTimer_ together decide which poll results still count.
 */
#include "voice/speech_output.h"

#include <algorithm>

#include "core/text_util.h"
#include "websession/page_scripts.h"

namespace viri {

namespace {
// The fallback speaks at most this many graphemes (firstGraphemes), not the whole answer.
constexpr std::size_t FALLBACK_CHARACTERS = 340;
// Used only to estimate playback length: 700 graphemes give 50 s, and 20 give 1.43 s, which the
// clamp in speakAnswer raises to 3 s.
constexpr double CHARACTERS_PER_SECOND = 14;
constexpr double AGENT_VOICE_POLL = 0.6;
constexpr double AGENT_VOICE_LIMIT = 180;
constexpr double AGENT_VOICE_SETTLE = 1.5;
constexpr double VOICE_CALL_SUBTITLE_SECONDS = 6;
}  // namespace

SpeechOutput::SpeechOutput(Parts parts)
    : scheduler_(parts.scheduler),
      view_(parts.view),
      l10n_(parts.l10n),
      synthesizer_(std::move(parts.synthesizer)),
      config_(parts.config),
      voiceNote_(parts.voiceNote),
      activityState_(parts.activityState),
      host_(std::move(parts.host)) {}

// Matches the interface code against APP_LANGUAGES; when none matches, the first entry is used, so
// a language is always returned.
const AppLanguage& SpeechOutput::currentLanguage() const {
  for (const auto& lang : APP_LANGUAGES()) {
    if (lang.code == l10n_.code()) return lang;
  }
  return APP_LANGUAGES().front();
}

VoicePick SpeechOutput::preferredVoice() const {
  if (!synthesizer_) return {};
  // Gender defaults to "female" when the config has none. The locale lookup is passed on so the
  // chooser can still ask the synthesiser for any voice of the language when no installed voice
  // fits.
  return viri::preferredVoice(synthesizer_->voices(), currentLanguage(), config_->voiceGender.value_or("female"),
                              [this](const std::string& locale) { return synthesizer_->voiceForLocale(locale); });
}

void SpeechOutput::prepare() {
  if (synthesizer_) synthesizer_->prepare();
}

void SpeechOutput::speak(const std::string& text) {
  if (synthesizer_ && synthesizer_->isSpeaking()) synthesizer_->stop();
  // The speaking state is set even without a synthesiser, when nothing will actually be heard.
  activityState_.set(MascotActivityState::speaking);
  const VoicePick pick = preferredVoice();
  if (pick.exact) {
    voiceNote_.set(std::nullopt);
  } else {
    // Any gender other than "male", unset included, gets the female note, matching the "female"
    // default used when picking the voice.
    const char* key = config_->voiceGender == "male" ? "voice.noNaturalMale" : "voice.noNaturalFemale";
    voiceNote_.set(l10n_.t(key, {{"language", currentLanguage().nativeName}}));
  }
  if (synthesizer_) synthesizer_->speak(text, pick.voice);
}

void SpeechOutput::speakAnswer(const std::string& text) {
  auto host = host_.lock();
  // Falls back to the system voice when agent voice is switched off or the host is already gone.
  if (config_->useAgentVoice == false || !host) {
    speak(text);
    return;
  }
  // The session is woken before the page script runs, so the script meets a live page.
  host->wakeWebSession();
  view_.evaluateJavaScript(
      std::string(pageScript("agent_read_aloud")),
      weakly(shared_from_this(), [text](SpeechOutput& s, const ScriptResult& result) {
        if (result.value == "PLAYING") {
          s.voiceNote_.set(std::nullopt);
          const double seconds = static_cast<double>(graphemeCount(text)) / CHARACTERS_PER_SECOND;
          s.trackAgentVoice(std::clamp(seconds, 3.0, 120.0));
          return;
        }
        // speak() sets voiceNote_ to the missing-voice note or clears it, so it must run before
        // the agent note is built. The note it left is then appended after the agent note,
        // separated by a space.
        s.speak(firstGraphemes(text, FALLBACK_CHARACTERS));
        auto h = s.host_.lock();
        if (!h) return;
        const std::string note =
            s.config_->selectedAssistantId == "ravo"
                ? s.l10n_.t("voice.agentRavoCall", {{"agent", h->mascotName()}})
                : s.l10n_.t("voice.agentUnavailable", {{"service", h->currentAssistant().serviceName}});
        const auto& spoken = s.voiceNote_.get();
        s.voiceNote_.set(spoken ? note + " " + *spoken : note);
      }));
}

// The config is saved first, so the sample that follows already uses the new gender.
void SpeechOutput::setVoiceGender(const std::string& gender) {
  config_.mutate([&](LocalVirirodadConfig& c) { c.voiceGender = gender; });
  if (auto host = host_.lock()) host->saveConfigToDisk();
  speakVoiceSample();
}

void SpeechOutput::speakVoiceSample() {
  auto host = host_.lock();
  speak(l10n_.t("voice.sample", {{"agent", host ? host->mascotName() : std::string()}}));
}

void SpeechOutput::openVoiceDownloads() {
  if (synthesizer_) synthesizer_->openVoiceSettings();
}

void SpeechOutput::toggleRealWebVoiceMode() {
  if (auto host = host_.lock()) host->wakeWebSession();
  // Listening is shown at once, before the page has answered.
  activityState_.set(MascotActivityState::listening);
  view_.evaluateJavaScript(std::string(pageScript("voice_call")),
                           weakly(shared_from_this(), [](SpeechOutput& s, const ScriptResult& result) {
                             auto host = s.host_.lock();
                             if (!host) return;
                             const std::string status = result.value.value_or("");
                             // Any status other than empty or "NO_VOICE_BTN" means the page found
                             // a button. That status is shown for 6 s; otherwise the agent is
                             // asked by prompt, addressed by dotAgentName.
                             if (!status.empty() && status != "NO_VOICE_BTN") {
                               host->showTransientSubtitle(
                                   s.l10n_.t("voice.callActive", {{"agent", host->mascotName()}, {"status", status}}),
                                   VOICE_CALL_SUBTITLE_SECONDS);
                               return;
                             }
                             host->sendPromptToRealWebSession(
                                 s.l10n_.t("voice.confirmPrompt", {{"agent", s.config_->dotAgentName}}));
                           }));
}

// The estimate only bounds the wait for playback to begin; once the page has played,
// the end of its audio (after the first 1.5 s) ends the tracking; 180 s at the most.
void SpeechOutput::trackAgentVoice(double estimatedSeconds) {
  activityState_.set(MascotActivityState::speaking);
  const double started = scheduler_.now();
  auto sawPlaying = std::make_shared<bool>(false);
  // Each call takes a new run number and replaces the timer handle, so answers still in flight
  // from an earlier tracking are ignored by the check below.
  const std::uint64_t run = ++agentVoiceRun_;
  agentVoiceTimer_ = scheduler_.every(AGENT_VOICE_POLL, 0.0, [this, run, started, estimatedSeconds, sawPlaying] {
    view_.evaluateJavaScript(std::string(pageScript("agent_voice_status")),
                             weakly(shared_from_this(), [run, started, estimatedSeconds, sawPlaying](
                                                            SpeechOutput& s, const ScriptResult& result) {
                               // Drops stale answers and answers that arrive after the poll was
                               // cancelled.
                               if (run != s.agentVoiceRun_ || !s.agentVoiceTimer_.pending()) return;
                               const bool playing = result.value == "PLAYING";
                               if (playing) *sawPlaying = true;
                               const double elapsed = s.scheduler_.now() - started;
                               // Example with an estimate of 10 s: if the page never reports
                               // PLAYING, the first poll after 10 s ends tracking. If it plays
                               // from 2 s to 30 s, the first non-playing poll after 30 s ends it.
                               // A non-playing answer within the first 1.5 s does not end it, and
                               // 180 s ends it regardless.
                               const bool over = elapsed > AGENT_VOICE_LIMIT ||
                                                 (!*sawPlaying && elapsed > estimatedSeconds) ||
                                                 (*sawPlaying && elapsed > AGENT_VOICE_SETTLE && !playing);
                               if (!over) return;
                               s.agentVoiceTimer_.cancel();
                               // Returns to idle only if still speaking, so a state set meanwhile,
                               // such as listening, is kept.
                               if (s.activityState_.get() == MascotActivityState::speaking) {
                                 s.activityState_.set(MascotActivityState::idle);
                               }
                             }));
  });
}

}  // namespace viri
