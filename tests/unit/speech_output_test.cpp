/*
 * Tests how the store speaks answers. One path uses the system synthesizer, picking the best
 * installed voice and noting when the wanted kind is missing. The other uses the web agent's own
 * read-aloud button, followed by polling the page's playback status. The page side is driven by
 * answering the scripts the store asks the view to evaluate. playFor steps the virtual clock in
 * 0.6 s ticks and answers every status poll queued after each tick.
 */
#include <gtest/gtest.h>

#include "core/text_util.h"
#include "store_fixture.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

class SpeechOutputTest : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }
  // Answers the pending read-aloud script with `result` and returns what answerScript reports. The
  // tests treat that as whether such a script was waiting.
  bool answerReadAloud(const std::string& result) {
    return view().answerScript(std::string(pageScript("agent_read_aloud")), {result, ""});
  }
  bool answerStatus(const std::string& result) {
    return view().answerScript(std::string(pageScript("agent_voice_status")), {result, ""});
  }
  // Runs the playback poll for `seconds`, answering every status read with `result`.
  void playFor(double seconds, const std::string& result) {
    // The 1e-9 margin stops rounding in the summed 0.6 s steps from adding a tick: playFor(1.2)
    // runs two ticks, not three.
    for (double t = 0; t < seconds - 1e-9; t += 0.6) {
      scheduler->advanceBy(0.6);
      // More than one status poll can be queued within a tick, so all of them are answered before
      // the clock moves on.
      while (answerStatus(result)) {
      }
    }
  }
};

// The only installed voice is a standard-quality German one, so it is chosen for German text.
// Asking for a male voice afterwards saves the choice, plays a sample with that same voice and
// sets a note that no natural male voice exists for the language.
TEST_F(SpeechOutputTest, TheBestNaturalVoiceSpeaksAndAMissingOneIsNoted) {
  const SystemVoice anna{"de.anna", "Anna", "de-DE", VoiceQuality::standard, VoiceGender::unspecified};
  synthesizer->installed = {anna};
  store->setAppLanguage("de");
  synthesizer->speaking = true;
  store->speak("Hallo");
  EXPECT_EQ(synthesizer->stops, 1);  // The utterance in progress is cut off.
  ASSERT_EQ(synthesizer->spoken.size(), 1u);
  EXPECT_EQ(synthesizer->spoken[0].second, anna);
  EXPECT_FALSE(store->voiceNote.get());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  scheduler->advanceBy(0.2);  // Silent again: idle.
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);

  store->setVoiceGender("male");
  // The gender choice is written straight to the dev config file, not only kept in memory.
  EXPECT_EQ(decodeConfig(test::readText(devFile))->voiceGender, "male");
  EXPECT_EQ(synthesizer->spoken.back().first, l10n.t("voice.sample", {{"agent", "Vantrel"}}));
  EXPECT_EQ(synthesizer->spoken.back().second, anna);  // The best there is, but not a male voice:
  EXPECT_EQ(store->voiceNote.get(), l10n.t("voice.noNaturalMale", {{"language", "Deutsch"}}));
}

TEST_F(SpeechOutputTest, TheAgentsOwnVoiceIsTriedFirstAndFollowedWhileThePagePlays) {
  // The answer goes to the page's read-aloud first, and the synthesizer stays unused until the
  // page answers.
  store->speakAnswer(std::string(70, 'a'));
  EXPECT_TRUE(synthesizer->spoken.empty());
  ASSERT_TRUE(answerReadAloud("PLAYING"));
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  // 70 characters: up to 5 s for the page to start playing. The synthesiser is
  // silent all along, but the playback owns the speaking state.
  playFor(4.8, "DONE");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  playFor(0.6, "DONE");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);

  // Once it has played, the end of its audio ends it (after the first 1.5 s).
  store->speakAnswer("short");
  ASSERT_TRUE(answerReadAloud("PLAYING"));
  playFor(1.2, "PLAYING");
  playFor(0.6, "PLAYING");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  playFor(0.6, "DONE");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  // The page played both answers, so the synthesizer never spoke during this test.
  EXPECT_TRUE(synthesizer->spoken.empty());
}

TEST_F(SpeechOutputTest, WithoutTheAgentsButtonTheSystemVoiceReadsTheStartAndSaysWhy) {
  std::string answer;
  // Every third piece is "e" plus a combining accent, so bytes, code points and graphemes all
  // differ. The system voice must cut the text at 340 graphemes, not at 340 bytes.
  for (int i = 0; i < 1000; ++i) answer += (i % 3 == 0) ? "e\u0301" : "x";
  store->speakAnswer(answer);
  // With no read-aloud button the synthesizer reads the start of the answer. The note joins two
  // reasons: the missing agent voice and the lack of a natural female English voice.
  ASSERT_TRUE(answerReadAloud("NO_READ_ALOUD"));
  ASSERT_EQ(synthesizer->spoken.size(), 1u);
  EXPECT_EQ(synthesizer->spoken[0].first, firstGraphemes(answer, 340));
  EXPECT_EQ(store->voiceNote.get(), l10n.t("voice.agentRavoCall", {{"agent", "Vantrel"}}) + " " +
                                        l10n.t("voice.noNaturalFemale", {{"language", "English"}}));

  // The agent's voice switched off: straight to the system voice.
  store->config.mutate([](auto& c) { c.useAgentVoice = false; });
  // Counting evaluated scripts shows that, with useAgentVoice off, no read-aloud script is even
  // tried.
  const auto scripts = view().evaluated.size();
  store->speakAnswer("plain");
  EXPECT_EQ(view().evaluated.size(), scripts);
  EXPECT_EQ(synthesizer->spoken.back().first, "plain");
}

// The first toggle starts listening and runs the voice_call script. A returned button label
// becomes a status subtitle hidden about 6 s later. NO_VOICE_BTN instead moves to thinking and
// sends a confirmation prompt to the agent.
TEST_F(SpeechOutputTest, TheVoiceCallPressesThePagesButtonOrAsksTheAgentByPrompt) {
  store->toggleRealWebVoiceMode();
  EXPECT_EQ(store->activityState.get(), MascotActivityState::listening);
  ASSERT_TRUE(view().answerScript(std::string(pageScript("voice_call")), {std::string("Start call"), ""}));
  EXPECT_EQ(store->subtitle.get(), l10n.t("voice.callActive", {{"agent", "Vantrel"}, {"status", "Start call"}}));
  EXPECT_EQ(store->activityState.get(), MascotActivityState::listening);
  scheduler->advanceBy(6.1);
  EXPECT_FALSE(store->subtitle.get());

  store->toggleRealWebVoiceMode();
  ASSERT_TRUE(view().answerScript(std::string(pageScript("voice_call")), {std::string("NO_VOICE_BTN"), ""}));
  EXPECT_EQ(store->activityState.get(), MascotActivityState::thinking);
  EXPECT_EQ(view().lastPrompt(), l10n.t("voice.confirmPrompt", {{"agent", "Vantrel"}}));
}

}  // namespace
}  // namespace viri
