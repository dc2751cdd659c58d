// The speech service, the microphone and the recogniser for real: on a sound server of
// the test's own (tests/with-sound.sh: a null sink whose monitor is the default source)
// what the synthesiser says is heard and the speaking state follows it, the capture
// hands out 1024-frame buffers, and PocketSphinx with Debian's English model turns a
// sentence spoken by flite into its words.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <vector>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/observable.h"
#include "platform/glib_scheduler.h"
#include "platform/gst_audio_input.h"
#include "platform/speechd_synthesizer.h"
#include "platform/sphinx_recognizer.h"
#include "voice/activity_meter.h"
#include "voice/speech_output.h"
#include "webkit_test_support.h"

namespace viri {
namespace {

// Counts 64 ms buffers of the sink's monitor that carry sound.
class Listener {
 public:
  // Each buffer the capture hands to the tap is scanned once. A size other than
  // GstAudioInput::FRAMES_PER_BUFFER bumps oddSizes_, a peak magnitude of 500 or more bumps loud_,
  // and every buffer bumps buffers_. The counters are std::atomic, so the test body can poll them
  // without a lock against the tap's writes.
  Listener() : input_("pulsesrc device=viri_sink.monitor") {
    input_.installTap([this](std::span<const std::int16_t> samples) {
      if (samples.size() != GstAudioInput::FRAMES_PER_BUFFER) oddSizes_++;
      int peak = 0;
      // The sample is widened to int before std::abs, so -32768 gives 32768 instead of overflowing
      // int16. For samples {12, -600, 499} the peak is 600, and the buffer counts as loud.
      for (auto s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
      if (peak >= 500) loud_++;
      buffers_++;
    });
  }
  // The capture is stopped in the destructor body because the counters, declared after input_, are
  // destroyed before it. Stopping first keeps the tap from writing into counters that are already
  // gone.
  ~Listener() { input_.stop(); }
  // Returns false when the pipeline cannot be opened, as the test with a missing device shows.
  bool start() { return input_.start(); }
  int loud() const { return loud_; }
  int buffers() const { return buffers_; }
  int oddSizes() const { return oddSizes_; }
  // Clears only loud_; buffers_ and oddSizes_ keep counting over the whole test.
  void reset() { loud_ = 0; }

 private:
  GstAudioInput input_;
  std::atomic<int> loud_{0}, buffers_{0}, oddSizes_{0};
};

TEST(Sound, TheSynthesizerIsHeardAndTheSpeakingStateFollowsIt) {
  auto synthesizer = std::make_shared<SpeechDispatcherSynthesizer>();
  // Waits up to 30 for the speech service to list at least one voice. Without a voice, nothing
  // would be spoken and every later check would fail for that reason alone.
  ASSERT_TRUE(test::runUntil([&] { return !synthesizer->voices().empty(); }, 30)) << "no voices";
  Listener listener;
  ASSERT_TRUE(listener.start());

  GlibScheduler scheduler;
  Published<MascotActivityState> activity{MascotActivityState::idle};
  // The meter gets a predicate that always returns false and an action that does nothing, so the
  // test watches only what it publishes to activity.
  ActivityMeter meter(scheduler, synthesizer, activity, [] { return false; }, [] {});
  synthesizer->speak("Hello from the bench. This sentence takes a little while to say.", std::nullopt);
  EXPECT_TRUE(test::runUntil([&] { return activity.get() == MascotActivityState::speaking; }, 10));
  EXPECT_TRUE(test::runUntil([&] { return activity.get() == MascotActivityState::idle; }, 30));
  // A short spin lets the last buffers of the monitor reach the tap before the counts are read.
  test::spin(0.3);
  // More than 10 loud buffers of 64 ms each means at least 11 × 64 = 704 ms of audible output.
  EXPECT_GT(listener.loud(), 10) << "less than 0.6 s of sound reached the speakers";
  EXPECT_GT(listener.buffers(), 0);
  EXPECT_EQ(listener.oddSizes(), 0);

  // A stop cuts the utterance off at once.
  synthesizer->speak("This is a long sentence that goes on and on, so that there is plenty of time to cut it "
                     "off in the middle, well before its natural end arrives.",
                     std::nullopt);
  // loud was not reset after the first sentence, so its buffers count toward the 12 here too;
  // isSpeaking must hold as well.
  ASSERT_TRUE(test::runUntil([&] { return synthesizer->isSpeaking() && listener.loud() > 12; }, 10));
  synthesizer->stop();
  EXPECT_TRUE(test::runUntil([&] { return !synthesizer->isSpeaking(); }, 2));
  // Half a second lets buffers captured before the stop drain through the tap. Only then is the
  // loud count cleared, and during the full second that follows no buffer may reach the threshold.
  test::spin(0.5);
  listener.reset();
  test::spin(1.0);
  EXPECT_EQ(listener.loud(), 0) << "still speaking after stop";
}

class QuietHost final : public SpeechHost {
 public:
  [[nodiscard]] std::string mascotName() const override { return "Vantrel"; }
  [[nodiscard]] AssistantDefinition currentAssistant() const override { return currentAssistantFor(config); }
  void wakeWebSession() override {}
  void showTransientSubtitle(const std::string&, double) override {}
  void sendPromptToRealWebSession(const std::optional<std::string>&) override {}
  void saveConfigToDisk() override {}
  LocalVirirodadConfig config = makeDefaultConfig("2026-01-01T00:00:00Z");
};

// The agent page's own read-aloud plays its clip through the sound server, and the
// mascot speaks exactly while it plays.
TEST(Sound, TheAgentsReadAloudIsHeardAndItsEndEndsSpeaking) {
  test::PageServer server;
  std::ifstream in(std::filesystem::path(VIRI_FIXTURE_SITES) / "chatgpt.com" / "agent.html");
  server.pages["/ravo/aaa~1"] = {std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
  test::WebKitHarness harness{std::make_shared<test::CountingDelegate>()};
  ASSERT_TRUE(harness.load(server.url("/ravo/aaa~1")));
  harness.run(R"(window.__fixtureSetDraft("Read this aloud");
                 document.querySelector('button[data-testid="send-button"]').click(); 'sent')");
  // Counts finished replies: message rows not marked self whose turn state is complete. The wait
  // below needs exactly one.
  const std::string complete =
      "String(document.querySelectorAll('article.message-row:not(.self)[data-talvt-turn-state=\"complete\"]').length)";
  ASSERT_TRUE(test::runUntil([&] { return harness.run(complete).value == "1"; }, 20));

  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en"}; }}};
  auto host = std::make_shared<QuietHost>();
  Published<LocalVirirodadConfig> config{makeDefaultConfig("2026-01-01T00:00:00Z")};
  // With useAgentVoice set and a SilentSpeechSynthesizer as the synthesiser, any sound the
  // Listener hears has to come from the page's own clip.
  config.mutate([](LocalVirirodadConfig& c) { c.useAgentVoice = true; });
  Published<std::optional<std::string>> voiceNote;
  Published<MascotActivityState> activity{MascotActivityState::idle};
  auto speech = std::make_shared<SpeechOutput>(SpeechOutput::Parts{*harness.scheduler, *harness.view, l10n,
                                                                   std::make_shared<SilentSpeechSynthesizer>(),
                                                                   config, voiceNote, activity, host});
  Listener listener;
  ASSERT_TRUE(listener.start());
  const auto begun = std::chrono::steady_clock::now();
  speech->speakAnswer("Echo: Read this aloud");
  ASSERT_TRUE(test::runUntil([&] { return activity.get() == MascotActivityState::speaking; }, 10));
  ASSERT_TRUE(test::runUntil([&] { return activity.get() == MascotActivityState::idle; }, 20));
  const double spoke = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
  // Speaking that lasted under 1.5 s would mean the state went idle before the clip could have
  // finished.
  EXPECT_GE(spoke, 1.5) << "speaking ended before the 1.5 s clip did";
  // The fixture counts read-aloud starts in __fixtureReadAloud, and the count must be exactly one.
  EXPECT_EQ(harness.run("String(window.__fixtureReadAloud)").value, "1");
  EXPECT_EQ(harness.run("String(document.querySelectorAll('[data-testid=voice-stop-turn-action-button]').length)")
                .value,
            "0");
  EXPECT_GT(listener.loud(), 10) << "the clip was not heard";
  EXPECT_EQ(voiceNote.get(), std::nullopt);
}

TEST(Sound, ACaptureThatCannotOpenReportsIt) {
  GstAudioInput missing("pulsesrc device=no_such_source");
  EXPECT_FALSE(missing.start());
  EXPECT_FALSE(missing.isRunning());
}

const std::filesystem::path SYSTEM_MODELS = "/usr/share/pocketsphinx/model";

TEST(Sound, ModelsAreFoundPerLocaleUserFolderFirst) {
  // en-US is looked up as the lower-case folder en-us under each root, and the three model paths
  // point inside it.
  const auto system = findSphinxModel("en-US", {SYSTEM_MODELS});
  ASSERT_TRUE(system) << "pocketsphinx-en-us is not installed";
  EXPECT_EQ(system->acousticModel, SYSTEM_MODELS / "en-us" / "en-us");
  EXPECT_EQ(system->languageModel, SYSTEM_MODELS / "en-us" / "en-us.lm.bin");
  EXPECT_EQ(system->dictionary, SYSTEM_MODELS / "en-us" / "cmudict-en-us.dict");
  EXPECT_FALSE(findSphinxModel("de-DE", {SYSTEM_MODELS}));
  // A locale that is a relative path containing .. yields no model either.
  EXPECT_FALSE(findSphinxModel("../model/en-us", {SYSTEM_MODELS / "en-us"}));

  // A user's own model, named freely inside its locale folder, wins; an incomplete one does not count.
  const auto root = std::filesystem::temp_directory_path() / ("viri-models-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "en-us" / "acoustic");
  std::ofstream(root / "en-us" / "acoustic" / "mdef") << "x";
  std::ofstream(root / "en-us" / "mine.lm") << "x";
  // With an acoustic folder holding mdef and a .lm file but no dictionary, the user model is
  // incomplete, so the system model is returned instead.
  EXPECT_EQ(findSphinxModel("en-US", {root, SYSTEM_MODELS})->acousticModel, system->acousticModel);
  std::ofstream(root / "en-us" / "words.dict") << "x";
  // Once a .dict file is added, the user root, listed first, wins, and its files are found
  // whatever their names.
  const auto own = findSphinxModel("en-US", {root, SYSTEM_MODELS});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->acousticModel, root / "en-us" / "acoustic");
  EXPECT_EQ(own->languageModel, root / "en-us" / "mine.lm");
  EXPECT_EQ(own->dictionary, root / "en-us" / "words.dict");
  std::filesystem::remove_all(root);
}

// 16 kHz mono samples of a sentence spoken by flite's rms voice.
std::vector<std::int16_t> spoken(const std::string& sentence) {
  const auto dir = std::filesystem::temp_directory_path() / ("viri-spoken-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string wav = (dir / "s.wav").string(), raw = (dir / "s.raw").string();
  // flite writes a WAV, and sox converts it to headerless 16 kHz mono signed 16-bit samples.
  const std::string command = "flite -voice rms -t '" + sentence + "' -o " + wav + " && sox " + wav +
                              " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw;
  std::vector<std::int16_t> samples;
  // On a nonzero exit the vector stays empty, which the caller's size check turns into a failure.
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two bytes make one sample, and an odd trailing byte is dropped; for example, 32001 bytes
    // give 16000 samples.
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  }
  std::filesystem::remove_all(dir);
  return samples;
}

TEST(Sound, TheRecognizerTranscribesASpokenSentenceAndACancelledTaskStaysSilent) {
  const auto model = findSphinxModel("en-US", {SYSTEM_MODELS});
  ASSERT_TRUE(model);
  SphinxRecognizer recognizer(*model, defaultSphinxSettings());
  const auto samples = spoken("what is the capital of australia");
  // More than 16000 samples is more than one second at 16 kHz.
  ASSERT_GT(samples.size(), 16000u);

  // A task cancelled halfway hears nothing more, and the decoder serves the next one.
  int cancelledCalls = 0;
  // This task gets only the first half of the sentence and is then cancelled; its callback only
  // counts calls.
  auto cancelled = recognizer.startTask([&](const auto&, bool) { ++cancelledCalls; });
  cancelled->append(std::span<const std::int16_t>(samples.data(), samples.size() / 2));
  cancelled->cancel();

  std::vector<std::string> partials;
  std::optional<std::string> final;
  auto task = recognizer.startTask([&](const std::optional<RecognitionResult>& result, bool error) {
    ASSERT_FALSE(error);
    ASSERT_TRUE(result);
    if (result->isFinal) {
      final = result->text;
    } else {
      partials.push_back(result->text);
    }
  });
  // The samples are fed in 1024-sample chunks like the capture's buffers, with the last chunk
  // shorter. For example, 40000 samples give 39 full chunks and one of 64.
  for (std::size_t at = 0; at < samples.size(); at += 1024) {
    task->append(std::span<const std::int16_t>(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at)));
  }
  task->endAudio();
  ASSERT_TRUE(test::runUntil([&] { return final.has_value(); }, 60));
  EXPECT_EQ(*final, "what is the capital of australia");
  EXPECT_FALSE(partials.empty());
  EXPECT_TRUE(recognizer.isAvailable());
  // A short spin gives any late callback of the cancelled task a chance to run before its call
  // count is checked.
  test::spin(0.2);
  EXPECT_EQ(cancelledCalls, 0);
}

TEST(Sound, AModelThatDoesNotLoadMakesTheRecognizerUnavailable) {
  SphinxRecognizer broken({"/nonexistent/hmm", "/nonexistent/lm.bin", "/nonexistent/dict"}, {});
  bool failed = false;
  // A model that fails to load reaches the task's callback with error set.
  auto task = broken.startTask([&](const auto&, bool error) { failed = error; });
  EXPECT_TRUE(test::runUntil([&] { return failed; }, 20));
  EXPECT_FALSE(broken.isAvailable());
}

}  // namespace
}  // namespace viri
