// Push-to-talk on a fake recogniser and microphone, in virtual time.
#include "voice/push_to_talk.h"

#include <gtest/gtest.h>

#include <map>

#include "core/virtual_scheduler.h"

namespace viri {
namespace {

const std::string MIC = "\xF0\x9F\x8E\x99\xEF\xB8\x8F ";

// Records what push-to-talk feeds it (the sample count, the end of audio, a cancel) and lets a
// test play the recogniser's part through the stored handler: deliver passes a result with the
// error flag false, and deliverError passes no result with the flag true.
class FakeTask final : public RecognitionTask {
 public:
  explicit FakeTask(RecognitionHandler h) : handler(std::move(h)) {}
  void append(std::span<const std::int16_t> samples) override { appended += samples.size(); }
  void endAudio() override { ended = true; }
  void cancel() override { cancelled = true; }
  void deliver(const std::string& text, bool isFinal) { handler(RecognitionResult{text, isFinal}, false); }
  void deliverError() { handler(std::nullopt, true); }

  RecognitionHandler handler;
  std::size_t appended = 0;
  bool ended = false;
  bool cancelled = false;
};

// Keeps every task it starts, so tests reach the newest through tasks.back() and can count how
// many presses got as far as listening; available drives isAvailable for the failure cases.
class FakeRecognizer final : public SpeechRecognizer {
 public:
  [[nodiscard]] bool isAvailable() const override { return available; }
  std::shared_ptr<RecognitionTask> startTask(RecognitionHandler handler) override {
    tasks.push_back(std::make_shared<FakeTask>(std::move(handler)));
    return tasks.back();
  }
  bool available = true;
  std::vector<std::shared_ptr<FakeTask>> tasks;
};

// start reports startSucceeds and sets running to the same value, so a failed start leaves capture
// stopped; removeTap empties tap, which tests check as a plain bool.
class FakeInput final : public AudioInput {
 public:
  void installTap(AudioTap t) override { tap = std::move(t); }
  void removeTap() override { tap = nullptr; }
  bool start() override {
    running = startSucceeds;
    return startSucceeds;
  }
  [[nodiscard]] bool isRunning() const override { return running; }
  void stop() override { running = false; }

  AudioTap tap;
  bool running = false;
  bool startSucceeds = true;
};

// Records each locale it is asked for and answers only those in recognizers, where only "en-US"
// has a recogniser by default, so any other locale gets nullptr. Permission questions are not
// answered here: their callbacks are queued, and the test calls them when it chooses, which lets
// it answer late, out of order or never.
class FakeRecognition final : public SpeechRecognition {
 public:
  std::shared_ptr<SpeechRecognizer> recognizerFor(const std::string& locale) override {
    asked.push_back(locale);
    auto it = recognizers.find(locale);
    return it == recognizers.end() ? nullptr : it->second;
  }
  void requestAuthorization(std::function<void(bool)> answer) override { authorization.push_back(std::move(answer)); }
  void requestMicrophoneAccess(std::function<void(bool)> answer) override { microphone.push_back(std::move(answer)); }
  AudioInput& audioInput() override { return input; }

  std::map<std::string, std::shared_ptr<FakeRecognizer>> recognizers{{"en-US", std::make_shared<FakeRecognizer>()}};
  std::vector<std::string> asked;
  std::vector<std::function<void(bool)>> authorization;
  std::vector<std::function<void(bool)>> microphone;
  FakeInput input;
};

// stop clears speaking, so the first test can see that a press silences speech.
class Talker final : public SpeechSynthesizer {
 public:
  [[nodiscard]] bool isSpeaking() const override { return speaking; }
  void stop() override { speaking = false; }
  bool speaking = false;
};

// Counts wakes and keeps every prompt in order, so tests can check that a transcript was sent
// exactly once.
class RecordingHost final : public PushToTalkHost {
 public:
  void wakeWebSession() override { ++wakes; }
  void sendPromptToRealWebSession(const std::optional<std::string>& prompt) override { prompts.push_back(*prompt); }
  int wakes = 0;
  std::vector<std::string> prompts;
};

class PushToTalkTest : public ::testing::Test {
 protected:
  // The language is set before PushToTalk is built. PushToTalk gets the fixture's own scheduler,
  // strings, fakes and published values through Parts, and the tests read those same members to
  // see its effects.
  PushToTalkTest() {
    l10n.setLanguage("en");
    ptt = std::make_shared<PushToTalk>(PushToTalk::Parts{scheduler, l10n, recognition, talker, held, activity,
                                                         capsule, subtitle, subtitles, host});
  }

  FakeRecognizer& recognizer() { return *recognition->recognizers.at("en-US"); }
  // Starts and answers both permission questions with yes.
  FakeTask& listen() {
    ptt->start();
    // Authorization is answered first because the microphone question is only asked after it (see
    // the first test), so microphone.back() would not exist yet.
    recognition->authorization.back()(true);
    recognition->microphone.back()(true);
    // The task is the one the recogniser started when the second answer arrived.
    return *recognizer().tasks.back();
  }
  std::string text(const char* key) { return l10n.t(key); }
  // The subtitle now, and whether it is still shown just before / just after `seconds` from now.
  void expectSubtitleFor(const std::string& expected, double seconds) {
    EXPECT_EQ(subtitle.get(), expected);
    // Brackets the deadline by 0.01 s on each side: for 5.0 it checks at 4.99 s that the text is
    // still shown and at 5.01 s that it is gone.
    scheduler.advanceBy(seconds - 0.01);
    EXPECT_EQ(subtitle.get(), expected);
    scheduler.advanceBy(0.02);
    EXPECT_EQ(subtitle.get(), std::nullopt);
  }

  // Time moves only when a test advances it, so delays such as SEND_DELAY are checked to the
  // hundredth without real waiting.
  VirtualScheduler scheduler;
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en"}; }}};
  std::shared_ptr<FakeRecognition> recognition = std::make_shared<FakeRecognition>();
  std::shared_ptr<Talker> talker = std::make_shared<Talker>();
  // The published state PushToTalk writes. capsule starts true so that the first test can see a
  // press set it false.
  Published<bool> held{false};
  Published<MascotActivityState> activity{MascotActivityState::idle};
  Published<bool> capsule{true};
  Published<std::optional<std::string>> subtitle;
  // Shows texts in subtitle and clears them after a time on scheduler; expectSubtitleFor measures
  // that time.
  SubtitleSlot subtitles{scheduler, subtitle};
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<PushToTalk> ptt;
};

TEST_F(PushToTalkTest, HoldSpeakReleaseSendsTheFinalTranscriptOnce) {
  // Speech is running at the press, so the test can check that start stops it.
  talker->speaking = true;
  ptt->start();
  EXPECT_TRUE(held.get());
  EXPECT_FALSE(capsule.get());
  EXPECT_FALSE(talker->speaking);
  EXPECT_EQ(activity.get(), MascotActivityState::listening);
  EXPECT_EQ(host->wakes, 1);
  EXPECT_EQ(subtitle.get(), text("ptt.listening"));
  EXPECT_EQ(recognition->asked, std::vector<std::string>{"en-US"});
  // Nothing listens before both answers.
  ASSERT_EQ(recognition->authorization.size(), 1u);
  EXPECT_TRUE(recognition->microphone.empty());
  recognition->authorization.back()(true);
  EXPECT_TRUE(recognizer().tasks.empty());
  recognition->microphone.back()(true);
  ASSERT_EQ(recognizer().tasks.size(), 1u);
  FakeTask& task = *recognizer().tasks.back();
  ASSERT_TRUE(recognition->input.tap);
  EXPECT_TRUE(recognition->input.running);

  // All 1024 samples given to the tap must reach the task's append.
  std::vector<std::int16_t> buffer(1024);
  recognition->input.tap(buffer);
  EXPECT_EQ(task.appended, 1024u);
  task.deliver("what is the", false);
  // A partial result is shown at once, behind the MIC prefix.
  EXPECT_EQ(subtitle.get(), MIC + "what is the");

  // Release stops and untaps capture and ends the audio, but sends nothing yet: the text waits for
  // a final result or the delay.
  ptt->stop();
  EXPECT_FALSE(held.get());
  EXPECT_FALSE(recognition->input.running);
  EXPECT_FALSE(recognition->input.tap);
  EXPECT_TRUE(task.ended);
  EXPECT_TRUE(host->prompts.empty());
  // A final result after release is trimmed of its surrounding spaces and newline, sent at once,
  // and ends the task with a cancel.
  task.deliver(" what is the weather \n", true);
  EXPECT_EQ(host->prompts, std::vector<std::string>{"what is the weather"});
  EXPECT_TRUE(task.cancelled);
  // Waiting well past the send delay adds no second send, so the delayed send is dropped once the
  // final result has gone out.
  scheduler.advanceBy(5.0);
  EXPECT_EQ(host->prompts.size(), 1u);
}

// With only a partial result, the send comes SEND_DELAY after release, checked at 0.01 s before
// and 0.01 s after.
TEST_F(PushToTalkTest, WithoutAFinalResultTheReleaseSendsAfterOnePointTwoSeconds) {
  FakeTask& task = listen();
  task.deliver("tell me a joke", false);
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY - 0.01);
  EXPECT_TRUE(host->prompts.empty());
  scheduler.advanceBy(0.02);
  EXPECT_EQ(host->prompts, std::vector<std::string>{"tell me a joke"});
}

// A final result while the button is held only updates the subtitle. The send still waits for
// release and the delay, and a repeat of the final result after that sends nothing more.
TEST_F(PushToTalkTest, AFinalResultWhileHeldSendsNothingUntilRelease) {
  FakeTask& task = listen();
  task.deliver("open the pod bay doors", true);
  EXPECT_EQ(subtitle.get(), MIC + "open the pod bay doors");
  EXPECT_TRUE(host->prompts.empty());
  EXPECT_TRUE(held.get());
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY + 0.01);
  EXPECT_EQ(host->prompts, std::vector<std::string>{"open the pod bay doors"});
  task.deliver("open the pod bay doors", true);
  EXPECT_EQ(host->prompts.size(), 1u);
}

// An error while held keeps listening. After release, an error sends the last partial text at
// once, without the delay.
TEST_F(PushToTalkTest, AnErrorWhileHeldIsIgnoredAndAnErrorAfterReleaseSendsAtOnce) {
  FakeTask& task = listen();
  task.deliver("set a timer", false);
  task.deliverError();
  EXPECT_TRUE(held.get());
  EXPECT_EQ(activity.get(), MascotActivityState::listening);
  ptt->stop();
  task.deliverError();
  EXPECT_EQ(host->prompts, std::vector<std::string>{"set a timer"});
}

// A transcript of only whitespace counts as nothing: no prompt goes out, activity returns to idle,
// and "ptt.nothing" stays for 5 s.
TEST_F(PushToTalkTest, ABlankTranscriptSaysNothingWasUnderstood) {
  FakeTask& task = listen();
  task.deliver("  \n ", false);
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY);
  EXPECT_TRUE(host->prompts.empty());
  EXPECT_EQ(activity.get(), MascotActivityState::idle);
  expectSubtitleFor(text("ptt.nothing"), 5.0);
}

// Released before either answer: once the delay passes it says nothing was understood. Yes answers
// that arrive later start neither a task nor capture, and the message then stays another 8 s.
TEST_F(PushToTalkTest, ReleaseBeforeThePermissionAnswersNeverStartsListening) {
  ptt->start();
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY);
  EXPECT_EQ(subtitle.get(), text("ptt.nothing"));
  EXPECT_EQ(activity.get(), MascotActivityState::idle);
  recognition->authorization.back()(true);
  recognition->microphone.back()(true);
  EXPECT_TRUE(recognizer().tasks.empty());
  EXPECT_FALSE(recognition->input.running);
  EXPECT_TRUE(host->prompts.empty());
  expectSubtitleFor(text("ptt.nothing"), 8.0);
}

// A second press while held asks no new question, starts no task and leaves the partial text in
// place.
TEST_F(PushToTalkTest, ASecondStartWhileHeldChangesNothing) {
  FakeTask& task = listen();
  task.deliver("hello", false);
  ptt->start();
  EXPECT_EQ(recognition->authorization.size(), 1u);
  EXPECT_EQ(recognizer().tasks.size(), 1u);
  EXPECT_EQ(subtitle.get(), MIC + "hello");
}

// Language "de" asks for "de-DE", which has no recogniser here. The press then changes nothing:
// not held, activity stays thinking, no permission question, no wake. Only the unavailable
// message, naming the language, is shown for 7 s.
TEST_F(PushToTalkTest, ALanguageWithoutARecognizerSaysSoAndChangesNoState) {
  l10n.setLanguage("de");
  activity.set(MascotActivityState::thinking);
  ptt->start();
  EXPECT_EQ(recognition->asked, std::vector<std::string>{"de-DE"});
  EXPECT_FALSE(held.get());
  EXPECT_EQ(activity.get(), MascotActivityState::thinking);
  EXPECT_TRUE(recognition->authorization.empty());
  EXPECT_EQ(host->wakes, 0);
  expectSubtitleFor(l10n.t("ptt.unavailable", {{"language", "Deutsch"}}), 7.0);
}

// Every refusal or breakdown between the press and listening ends the same way.
TEST_F(PushToTalkTest, FailuresTearDownAndSayWhyForEightSeconds) {
  // One way a press can fail: the two answers, whether the recogniser is available and whether
  // capture starts, and the message expected.
  struct Case {
    const char* name;
    bool authorized, granted, available, captureStarts;
    std::string message;
  };
  const std::string unavailable = l10n.t("ptt.unavailable", {{"language", "English"}});
  // Both refusals give the same denied message. An unavailable recogniser and a capture that does
  // not start both give the unavailable message.
  const std::vector<Case> cases = {
      {"speech refused", false, true, true, true, text("ptt.deniedMac")},
      {"microphone refused", true, false, true, true, text("ptt.deniedMac")},
      {"recogniser unavailable", true, true, false, true, unavailable},
      {"capture does not start", true, true, true, false, unavailable},
  };
  // The cases share one fixture and run in turn. tasksBefore counts only the tasks this case
  // starts, and each case needs the one before it to end with nothing held and the subtitle
  // cleared.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recognizer().available = c.available;
    recognition->input.startSucceeds = c.captureStarts;
    const std::size_t tasksBefore = recognizer().tasks.size();
    ptt->start();
    recognition->authorization.back()(c.authorized);
    // The microphone question exists only after a yes to authorization, so it is answered only
    // then.
    if (c.authorized) recognition->microphone.back()(c.granted);
    EXPECT_FALSE(held.get());
    EXPECT_EQ(activity.get(), MascotActivityState::idle);
    EXPECT_FALSE(recognition->input.running);
    EXPECT_FALSE(recognition->input.tap);
    // A task that was started before the failure must have been cancelled.
    if (recognizer().tasks.size() > tasksBefore) {
      EXPECT_TRUE(recognizer().tasks.back()->cancelled);
    }
    expectSubtitleFor(c.message, 8.0);
    ptt->stop();  // A release after a failure does nothing.
    scheduler.advanceBy(2.0);
    EXPECT_TRUE(host->prompts.empty());
    EXPECT_EQ(subtitle.get(), std::nullopt);
  }
}

// The first press's authorization callback is kept. A second press then completes, and the stale
// callback's refusal must not end it or touch what it sends.
TEST_F(PushToTalkTest, AnswersAndResultsOfAnEarlierPressAreDropped) {
  ptt->start();
  auto firstAuthorization = recognition->authorization.back();
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY);
  FakeTask& task = listen();  // A second press, answered at once.
  firstAuthorization(false);  // The first press's late refusal.
  EXPECT_TRUE(held.get());
  EXPECT_TRUE(recognition->input.running);
  task.deliver("second press", false);
  ptt->stop();
  scheduler.advanceBy(PushToTalk::SEND_DELAY);
  EXPECT_EQ(host->prompts, std::vector<std::string>{"second press"});
}

// Destroying PushToTalk while it listens must stop capture, remove the tap and cancel the task.
TEST_F(PushToTalkTest, DestroyingItStopsTheCaptureAndTheTask) {
  FakeTask& task = listen();
  ptt.reset();
  EXPECT_FALSE(recognition->input.running);
  EXPECT_FALSE(recognition->input.tap);
  EXPECT_TRUE(task.cancelled);
}

}  // namespace
}  // namespace viri
