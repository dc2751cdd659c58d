// The conversation on its own: a fake page, a fake host, nothing of the store.
#include <gtest/gtest.h>

#include "conversation/conversation.h"
#include "conversation/page_programs.h"
#include "core/virtual_scheduler.h"
#include "store_fixture.h"

namespace viri {
namespace {

// Stands in for the host by counting or storing each call, so tests can check what the
// conversation asked of it and in what order, such as streaming being switched on and then off.
class RecordingHost final : public ConversationHost {
 public:
  [[nodiscard]] std::string mascotName() const override { return "Bolt"; }
  // Built from the host's own config, not from the fixture's Published config that the
  // conversation reads.
  [[nodiscard]] AssistantDefinition currentAssistant() const override { return currentAssistantFor(config); }
  void wakeWebSession() override { ++wakes; }
  void speakAnswer(const std::string& text) override { spoken.push_back(text); }
  void prepareToSpeak() override { ++preparations; }
  void writeWebViewDebugLog(const Json& record) override { log.push_back(record); }
  void pageContractChanged() override { ++contractChanges; }
  void answerStreaming(bool on) override { streaming.push_back(on); }

  LocalVirirodadConfig config = makeDefaultConfig("2026-01-01T00:00:00Z");
  int wakes = 0;
  int contractChanges = 0;
  int preparations = 0;
  std::vector<std::string> spoken;
  std::vector<bool> streaming;
  std::vector<Json> log;
};

class ConversationAlone : public ::testing::Test {
 protected:
  // Readback is switched on before the conversation is built, so finished answers are handed to
  // speakAnswer and a send prepares the voice.
  ConversationAlone() {
    config.mutate([](auto& c) { c.voiceReadbackEnabled = true; });
    conversation = std::make_shared<Conversation>(Conversation::Parts{
        scheduler, view, window, l10n, bridge, subtitles, config, verified, activity, capsule, input, host});
  }

  // The latest evaluated script is the send program. Answering it with status SENT is what starts
  // the poll.
  void sendAndConfirm(const std::string& prompt) {
    conversation->send(prompt);
    ASSERT_TRUE(view.answerScript(view.evaluated.back(), {Json({{"status", "SENT"}}).dump(), ""}));
  }
  // One poll tick, answered with the given read of the page.
  bool tick(const std::string& txt, bool streaming = false) {
    // Advancing 0.45 s fires the poll timer once and queues a read. answerScript then answers that
    // read and returns false when none is waiting, so an ASSERT on tick catches a poll that has
    // stopped.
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
  // The bridge always sees the user's own listener, so telemetry posts reach the fake client.
  ControlCenterBridge bridge{{http, [](std::uint16_t) { return PortListener::ours; }, {}}};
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

// Trace: "Hel" and "Hello" arrive while streaming, but streaming is reported to the host only
// once, as true. Three non-streaming "Hello" reads then complete the answer: it is spoken once,
// streaming is reported false, and one telemetry post is made.
TEST_F(ConversationAlone, FollowsTheReplyAndHandsTheFinishedAnswerToTheHostToSpeak) {
  sendAndConfirm("hi");
  EXPECT_EQ(host->wakes, 1);
  EXPECT_EQ(activity.get(), MascotActivityState::thinking);
  ASSERT_TRUE(tick("Hel", true));
  EXPECT_EQ(subtitle.get(), "Hel");
  ASSERT_TRUE(tick("Hello", true));
  EXPECT_EQ(host->streaming, std::vector<bool>{true}) << "the first words start the stream, later ones continue it";
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tick("Hello"));
  EXPECT_FALSE(conversation->isAwaitingAnswer());
  EXPECT_EQ(host->spoken, std::vector<std::string>{"Hello"});
  EXPECT_EQ(host->streaming, (std::vector<bool>{true, false}));
  ASSERT_EQ(http->to("http://127.0.0.1:4201/telemetry").size(), 1u);
}

// The voice is started when an answer that will be read back is on its way, and not
// for one that will not.
TEST_F(ConversationAlone, TheVoiceGetsReadyOnlyForAnAnswerThatWillBeReadBack) {
  // Preparation depends on the readback setting at the moment of sending: off for "quiet" gives
  // none, on for "aloud" gives one.
  config.mutate([](auto& c) { c.voiceReadbackEnabled = false; });
  sendAndConfirm("quiet");
  EXPECT_EQ(host->preparations, 0);
  config.mutate([](auto& c) { c.voiceReadbackEnabled = true; });
  sendAndConfirm("aloud");
  EXPECT_EQ(host->preparations, 1);
}

TEST_F(ConversationAlone, APageReplacedMidReplyEndsThePollAndALateReadChangesNothing) {
  sendAndConfirm("hi");
  // Advancing one interval leaves a read pending, and that read is answered only after
  // pageReplaced.
  scheduler.advanceBy(0.45);  // A read is now in flight.
  conversation->pageReplaced("main-frame-replaced");
  EXPECT_FALSE(conversation->isAwaitingAnswer());
  EXPECT_EQ(activity.get(), MascotActivityState::idle);
  // pageReplaced ends the poll at once: the mascot is idle and the retry subtitle shows. The stale
  // read answered next leaves both as they are.
  EXPECT_EQ(subtitle.get(), l10n.t("ask.retry", {{"agent", "Bolt"}}));
  ASSERT_TRUE(view.answerScript(answerReaderProgram(), {Json({{"isNew", true}, {"txt", "stale"}}).dump(), ""}));
  EXPECT_EQ(subtitle.get(), l10n.t("ask.retry", {{"agent", "Bolt"}}));
  EXPECT_TRUE(host->spoken.empty());
}

TEST_F(ConversationAlone, DestroyingItStopsItsPollAndIgnoresTheAnswersStillOnTheirWay) {
  sendAndConfirm("hi");
  scheduler.advanceBy(0.45);
  // The count of reads is taken before destruction. Ten more seconds of scheduler time then queue
  // no new read, and answering the read already in flight leaves the thinking subtitle unchanged.
  const auto reads = view.evaluated.size();
  conversation.reset();
  scheduler.advanceBy(10);
  EXPECT_EQ(view.evaluated.size(), reads);
  EXPECT_TRUE(view.answerScript(answerReaderProgram(), {Json({{"isNew", true}, {"txt", "late"}}).dump(), ""}));
  EXPECT_EQ(subtitle.get(), l10n.t("ask.thinking", {{"agent", "Bolt"}}));
}

// A signed-in page that no longer offers what sending needs is named after one
// prompt, in words the user reads; the next answer clears it.
TEST_F(ConversationAlone, APageThatChangedUnderThePromptIsNamedAfterOnePrompt) {
  // Script text that reads back the two values the send program left on the page. It is only
  // answered in the cases where SENT came back but no answer followed.
  const std::string notes = "JSON.stringify([window.__qenSendResult1 || '', window.__qenSendResult2 || ''])";
  struct Case {
    const char* name;
    std::string status;                  // The send script's answer.
    std::optional<std::string> presses;  // Its notes when no answer came.
    const char* fault;
  };
  // The two SENT cases differ only in these notes: two dispatched-enter entries give
  // sendNeverEnabled, while a click gives noAnswer.
  const std::vector<Case> cases = {
      {"no composer", "NO_PROMPT_BOX", std::nullopt, "contract.noComposer"},
      {"the composer refuses the text", "NOT_PLACED", std::nullopt, "contract.notPlaced"},
      {"the send button never enables", "SENT", R"(["dispatched-enter","dispatched-enter"])",
       "contract.sendNeverEnabled"},
      {"no answer where the reader looks", "SENT", R"(["clicked-btn",""])", "contract.noAnswer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conversation->send("hi");
    ASSERT_TRUE(view.answerScript(view.evaluated.back(), {Json({{"status", c.status}}).dump(), ""}));
    if (c.presses) {
      // Fifty-six empty reads end the poll; only after that is the notes script evaluated and
      // answered.
      for (int i = 0; i < 56; ++i) {
        scheduler.advanceBy(0.45);
        view.answerScript(answerReaderProgram(), {Json({{"isNew", false}, {"txt", ""}}).dump(), ""});
      }
      EXPECT_FALSE(conversation->isAwaitingAnswer());
      ASSERT_TRUE(view.answerScript(notes, {*c.presses, ""}));
    }
    // The fault text is filled with the service name. The EXPECT_NE checks that the key was
    // translated, since the bare key coming back means the string is missing.
    const auto expected = l10n.t(c.fault, {{"service", "ChatGPT Ravo"}});
    EXPECT_EQ(conversation->pageContractFault(), expected);
    EXPECT_NE(expected, c.fault) << "no translation";

    // The next prompt that is answered clears it.
    const int changes = host->contractChanges;
    // Clearing the fault must notify the host exactly once, counted against the value taken just
    // before.
    sendAndConfirm("again");
    // Four identical reads are exactly enough: the first shows the text and the third stable read
    // after it completes the answer.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(tick("Fine again"));
    EXPECT_FALSE(conversation->pageContractFault());
    EXPECT_EQ(host->contractChanges, changes + 1);
  }
}

TEST_F(ConversationAlone, WithoutASignedInPageNothingIsBlamedOnThePage) {
  // With the page not verified, NO_PROMPT_BOX is not blamed on the page and the host hears
  // nothing.
  verified.set(false);
  conversation->send("hi");
  ASSERT_TRUE(view.answerScript(view.evaluated.back(), {Json({{"status", "NO_PROMPT_BOX"}}).dump(), ""}));
  EXPECT_FALSE(conversation->pageContractFault());
  EXPECT_EQ(host->contractChanges, 0);
}

}  // namespace
}  // namespace viri
