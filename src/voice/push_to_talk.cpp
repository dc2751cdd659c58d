/*
 * Turns a held push-to-talk key into a prompt. start asks for speech authorization, then
 * microphone access, then starts a recognition task fed from the audio input; stop ends the audio
 * and waits briefly for a final result. Whichever comes first, a final result or that delay, sends
 * the trimmed transcript to the host's web session. Each press gets a number, and late callbacks
 * from an earlier press are dropped; fail and the destructor tear down capture, task and timer.
 */
#include "voice/push_to_talk.h"

#include "core/text_util.h"

namespace viri {

namespace {

// How long each subtitle stays up: while listening, with no recognizer at start, after a failure,
// and after an empty transcript.
constexpr double LISTENING_HIDE = 60.0;
constexpr double UNAVAILABLE_AT_START_HIDE = 7.0;
constexpr double FAILURE_HIDE = 8.0;
constexpr double NOTHING_HIDE = 5.0;
// U+1F399 STUDIO MICROPHONE, U+FE0F, a space.
constexpr const char* TRANSCRIPT_PREFIX = "\xF0\x9F\x8E\x99\xEF\xB8\x8F ";

}  // namespace

PushToTalk::PushToTalk(Parts parts)
    : scheduler_(parts.scheduler),
      l10n_(parts.l10n),
      recognition_(std::move(parts.recognition)),
      synthesizer_(std::move(parts.synthesizer)),
      isPushToTalk_(parts.isPushToTalk),
      activityState_(parts.activityState),
      showCommandCapsule_(parts.showCommandCapsule),
      subtitle_(parts.subtitle),
      subtitles_(parts.subtitles),
      host_(std::move(parts.host)) {}

PushToTalk::~PushToTalk() { tearDown(); }

std::string PushToTalk::unavailableMessage() {
  return l10n_.t("ptt.unavailable", {{"language", l10n_.language().nativeName}});
}

void PushToTalk::start() {
  if (isPushToTalk_.get()) return;
  showCommandCapsule_.set(false);
  if (synthesizer_ && synthesizer_->isSpeaking()) synthesizer_->stop();

  const auto& locales = l10n_.language().speechLocales;
  const std::string locale = locales.empty() ? std::string("en-US") : locales.front();
  recognizer_ = recognition_ ? recognition_->recognizerFor(locale) : nullptr;
  // No recognizer refuses the press before it counts, so the press number and the push-to-talk
  // state stay unchanged.
  if (!recognizer_) {
    subtitles_.show(unavailableMessage(), UNAVAILABLE_AT_START_HIDE);
    return;
  }

  // The callbacks compare this number with press_, so press 3's late answer is dropped once press
  // 4 has begun.
  const std::uint64_t press = ++press_;
  isPushToTalk_.set(true);
  sent_ = false;
  transcript_.clear();
  activityState_.set(MascotActivityState::listening);
  if (auto host = host_.lock()) host->wakeWebSession();
  subtitles_.show(l10n_.t("ptt.listening"), LISTENING_HIDE);

  std::weak_ptr<PushToTalk> weak = weak_from_this();
  recognition_->requestAuthorization([weak, press](bool authorized) {
    if (auto self = weak.lock()) self->afterAuthorization(press, authorized);
  });
}

void PushToTalk::afterAuthorization(std::uint64_t press, bool authorized) {
  if (press != press_) return;
  if (!authorized) {
    fail(l10n_.t("ptt.deniedMac"));
    return;
  }
  std::weak_ptr<PushToTalk> weak = weak_from_this();
  recognition_->requestMicrophoneAccess([weak, press](bool granted) {
    if (auto self = weak.lock()) self->afterMicrophoneAnswer(press, granted);
  });
}

void PushToTalk::afterMicrophoneAnswer(std::uint64_t press, bool granted) {
  if (press != press_) return;
  if (!granted) {
    fail(l10n_.t("ptt.deniedMac"));
  } else if (!recognizer_ || !recognizer_->isAvailable()) {
    fail(unavailableMessage());
  } else if (!isPushToTalk_.get()) {
    fail(l10n_.t("ptt.nothing"));
  } else {
    beginRecognition();
  }
}

void PushToTalk::beginRecognition() {
  const std::uint64_t press = press_;
  std::weak_ptr<PushToTalk> weak = weak_from_this();
  if (task_) task_->cancel();
  task_ = recognizer_->startTask([weak, press](const std::optional<RecognitionResult>& result, bool error) {
    if (auto self = weak.lock()) self->onRecognition(press, result, error);
  });
  if (!task_) {
    fail(unavailableMessage());
    return;
  }

  AudioInput& input = recognition_->audioInput();
  input.removeTap();
  // The tap runs on the capture thread and only feeds the task it was installed with.
  input.installTap([task = task_](std::span<const std::int16_t> samples) { task->append(samples); });
  if (!input.start()) fail(unavailableMessage());
}

void PushToTalk::onRecognition(std::uint64_t press, const std::optional<RecognitionResult>& result, bool error) {
  // A null task means send or fail already ended this press.
  if (press != press_ || !task_) return;
  if (result) {
    transcript_ = result->text;
    if (!sent_) subtitle_.set(TRANSCRIPT_PREFIX + transcript_);
    if (result->isFinal) {
      send();
      return;
    }
  }
  // After release, an error ends recognition and whatever partial transcript arrived is sent;
  // while the key is held, an error is ignored.
  if (error && !isPushToTalk_.get()) send();
}

void PushToTalk::stop() {
  if (!isPushToTalk_.get()) return;
  isPushToTalk_.set(false);
  closeCapture();
  if (task_) task_->endAudio();
  std::weak_ptr<PushToTalk> weak = weak_from_this();
  // The delay lets the recognizer deliver its final result after the audio ends; if that result
  // comes first, send runs then and cancels this timer.
  sendTimer_ = scheduler_.after(SEND_DELAY, [weak] {
    if (auto self = weak.lock()) self->send();
  });
}

void PushToTalk::send() {
  // sent_ limits sending to once per press, and no send happens while the key is still held.
  if (sent_ || isPushToTalk_.get()) return;
  sent_ = true;
  sendTimer_.cancel();
  if (task_) task_->cancel();
  task_.reset();

  const std::string prompt = trimWhitespace(transcript_);
  if (prompt.empty()) {
    activityState_.set(MascotActivityState::idle);
    subtitles_.show(l10n_.t("ptt.nothing"), NOTHING_HIDE);
    return;
  }
  if (auto host = host_.lock()) host->sendPromptToRealWebSession(prompt);
}

void PushToTalk::fail(const std::string& message) {
  isPushToTalk_.set(false);
  // Marked as sent so that a pending timer or late result cannot send after the failure.
  sent_ = true;
  tearDown();
  activityState_.set(MascotActivityState::idle);
  subtitles_.show(message, FAILURE_HIDE);
}

void PushToTalk::closeCapture() {
  if (!recognition_) return;
  AudioInput& input = recognition_->audioInput();
  if (input.isRunning()) input.stop();
  input.removeTap();
}

void PushToTalk::tearDown() {
  sendTimer_.cancel();
  closeCapture();
  if (task_) task_->cancel();
  task_.reset();
}

}  // namespace viri
