// The conversation on its own: a fake page, a fake host, nothing of the store.
#include <gtest/gtest.h>

#include "conversation/conversation.h"
#include "conversation/page_programs.h"
#include "core/virtual_scheduler.h"
#include "store_fixture.h"

namespace viri {
namespace {

class RecordingHost final : public ConversationHost {
 public:
  [[nodiscard]] std::string mascotName() const override { return "Bolt"; }
  [[nodiscard]] AssistantDefinition currentAssistant() const override { return currentAssistantFor(config); }
  void wakeWebSession() override { ++wakes; }
  void speakAnswer(const std::string& text) override { spoken.push_back(text); }
  void writeWebViewDebugLog(const Json& record) override { log.push_back(record); }

  LocalVirirodadConfig config = makeDefaultConfig("2026-01-01T00:00:00Z");
  int wakes = 0;
  std::vector<std::string> spoken;
  std::vector<Json> log;
};

class ConversationAlone : public ::testing::Test {
 protected:
  ConversationAlone() {
    config.mutate([](auto& c) { c.voiceReadbackEnabled = true; });
    conversation = std::make_shared<Conversation>(Conversation::Parts{
        scheduler, view, window, l10n, bridge, subtitles, config, verified, activity, capsule, input, host});
  }

  void sendAndConfirm(const std::string& prompt) {
    conversation->send(prompt);
    ASSERT_TRUE(view.answerScript(view.evaluated.back(), {Json({{"status", "SENT"}}).dump(), ""}));
  }
  // One poll tick, answered with the given read of the page.
  bool tick(const std::string& txt, bool streaming = false) {
    scheduler.advanceBy(0.45);
    return view.answerScript(answerReaderProgram(),
                             {Json({{"isNew", true}, {"txt", txt}, {"streaming", streaming}}).dump(), ""});
  }

  VirtualScheduler scheduler;
  std::shared_ptr<std::vector<std::string>> engineLog = std::make_shared<std::vector<std::string>>();
  test::FakeWebView view{engineLog};
  test::FakeHiddenHostWindow window{engineLog};
  L10n l10n{{{VIRI_SOURCE_I18N_DIR}, [] { return std::vector<std::string>{"en"}; }}};
  std::shared_ptr<test::FakeHttpClient> http = std::make_shared<test::FakeHttpClient>();
  ControlCenterBridge bridge{http};
  Published<std::optional<std::string>> subtitle;
  SubtitleSlot subtitles{scheduler, subtitle};
  Published<LocalVirirodadConfig> config{makeDefaultConfig("2026-01-01T00:00:00Z")};
  Published<bool> verified{true};
  Published<MascotActivityState> activity{MascotActivityState::idle};
  Published<bool> capsule{false};
  Published<std::string> input;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  std::shared_ptr<Conversation> conversation;
};

TEST_F(ConversationAlone, FollowsTheReplyAndHandsTheFinishedAnswerToTheHostToSpeak) {
  sendAndConfirm("hi");
  EXPECT_EQ(host->wakes, 1);
  EXPECT_EQ(activity.get(), MascotActivityState::thinking);
  ASSERT_TRUE(tick("Hel", true));
  EXPECT_EQ(subtitle.get(), "Hel");
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(tick("Hello"));
  EXPECT_FALSE(conversation->isAwaitingAnswer());
  EXPECT_EQ(host->spoken, std::vector<std::string>{"Hello"});
  ASSERT_EQ(http->to("http://127.0.0.1:4201/telemetry").size(), 1u);
}

TEST_F(ConversationAlone, APageReplacedMidReplyEndsThePollAndALateReadChangesNothing) {
  sendAndConfirm("hi");
  scheduler.advanceBy(0.45);  // A read is now in flight.
  conversation->pageReplaced("main-frame-replaced");
  EXPECT_FALSE(conversation->isAwaitingAnswer());
  EXPECT_EQ(activity.get(), MascotActivityState::idle);
  EXPECT_EQ(subtitle.get(), l10n.t("ask.retry", {{"agent", "Bolt"}}));
  ASSERT_TRUE(view.answerScript(answerReaderProgram(), {Json({{"isNew", true}, {"txt", "stale"}}).dump(), ""}));
  EXPECT_EQ(subtitle.get(), l10n.t("ask.retry", {{"agent", "Bolt"}}));
  EXPECT_TRUE(host->spoken.empty());
}

TEST_F(ConversationAlone, DestroyingItStopsItsPollAndIgnoresTheAnswersStillOnTheirWay) {
  sendAndConfirm("hi");
  scheduler.advanceBy(0.45);
  const auto reads = view.evaluated.size();
  conversation.reset();
  scheduler.advanceBy(10);
  EXPECT_EQ(view.evaluated.size(), reads);
  EXPECT_TRUE(view.answerScript(answerReaderProgram(), {Json({{"isNew", true}, {"txt", "late"}}).dump(), ""}));
  EXPECT_EQ(subtitle.get(), l10n.t("ask.thinking", {{"agent", "Bolt"}}));
}

}  // namespace
}  // namespace viri
