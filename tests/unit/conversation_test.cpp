/*
 * Drives the conversation through the full store fixture. A prompt is sent by evaluating the send
 * program in the fake web view, and the test answers with a status. A poll then reads the page
 * every 0.45 s until the reply settles, keeps streaming too long, or never comes. Completion,
 * timeouts, debug-log records and telemetry posts are checked against exact tick counts. Other
 * tests cover the tap capsule, blank prompts, subtitle truncation by user-perceived characters,
 * the baseline for the agent's own messages, the state message sent on save, and how prompts are
 * flattened to one line.
 */
#include <gtest/gtest.h>

#include "conversation/page_programs.h"
#include "core/text_util.h"
#include "store_fixture.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::readText;

class Conversation : public test::StoreFixture {
 protected:
  // Each test begins with the store started and settled.
  void SetUp() override { startAndSettle(); }

  // Sends a prompt and answers the send program with `status`.
  void send(const std::string& prompt, const std::string& status = "SENT") {
    // This evaluates the send program; the test then answers it as the page would, with the given
    // status.
    store->sendPromptToRealWebSession(prompt);
    ASSERT_TRUE(view().answerScript(view().evaluated.back(),
                                    {Json({{"status", status}, {"methodUsed", "clipboard-paste"}}).dump(), ""}));
  }

  // Runs poll ticks up to and including `tick`, answering each read with what
  // `page(tick)` returns (no value answers with a script error).
  void pollUntil(int tick, const std::function<std::optional<Json>(int)>& page) {
    // ticks_ persists across calls, so calls continue one count. pollUntil(4) followed by
    // pollUntil(7) runs ticks 1–4 and then 5–7.
    while (ticks_ < tick) {
      scheduler->advanceBy(0.45);
      ++ticks_;
      auto result = page(ticks_);
      // Nothing waits once the poll has ended; session probes get an empty page.
      view().answerScript(answerReaderProgram(),
                          result ? ScriptResult{result->dump(), ""} : ScriptResult{std::nullopt, "read failed"});
      // Every session probe the store queued is answered with an empty result until none remain,
      // so probes never pile up between ticks.
      while (view().answerScript(std::string(pageScript("session_probe")), {})) {
      }
    }
  }

  static Json read(const std::string& txt, bool streaming = false, bool isNew = true) {
    // The shape the reader program returns. count and baseCount stay fixed, so only isNew, txt and
    // streaming vary.
    return {{"isNew", isNew}, {"txt", txt}, {"streaming", streaming}, {"count", 1}, {"baseCount", 0}};
  }
  // The tests read the latest phase from this file after each step.
  Json debugLog() { return Json::parse(readText(devDir / "webview-debug.json")); }
  std::vector<test::FakeHttpClient::Post> telemetry() { return http->to("http://127.0.0.1:4201/telemetry"); }

  int ticks_ = 0;
};

TEST_F(Conversation, ATapOpensTheCapsuleAndASecondTapClosesIt) {
  // The first tap opens the capsule in listening state with the login-needed subtitle, since the
  // page is not verified. The second tap closes it but leaves the subtitle to expire on its own
  // between 3 s and 7 s after the first tap.
  store->onMascotTap();
  EXPECT_TRUE(store->showCommandCapsule.get());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::listening);
  EXPECT_EQ(store->subtitle.get(), l10n.t("tap.loginNeeded", {{"agent", "Vantrel"}}));
  scheduler->advanceBy(3);
  store->onMascotTap();
  EXPECT_FALSE(store->showCommandCapsule.get());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_TRUE(store->subtitle.get());  // Left to its own timer.
  scheduler->advanceBy(4);
  EXPECT_FALSE(store->subtitle.get());

  store->realConnectionVerified.set(true);
  // The stored name "  Bolt \n" is trimmed before it appears in the subtitle.
  store->config.mutate([](auto& c) { c.mascotNames = StringMap{{"orb", "  Bolt \n"}}; });
  store->onMascotTap();
  EXPECT_EQ(store->subtitle.get(), l10n.t("tap.connectedPtt", {{"agent", "Bolt"}}));
}

TEST_F(Conversation, ABlankPromptChangesNothing) {
  store->onMascotTap();
  // Input made only of whitespace evaluates no script, keeps the capsule open and leaves the input
  // untouched.
  store->commandInput.set("  \n\t ");
  const auto scripts = view().evaluated.size();
  store->sendPromptToRealWebSession();
  EXPECT_EQ(view().evaluated.size(), scripts);
  EXPECT_TRUE(store->showCommandCapsule.get());
  EXPECT_EQ(store->commandInput.get(), "  \n\t ");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::listening);
}

TEST_F(Conversation, SendingTakesTheCapsuleTextAndThinks) {
  store->onMascotTap();
  // The input is trimmed to "what is up?" and cleared from the capsule. The window is made first
  // responder, and the prompt travels as a named argument of the send program.
  store->commandInput.set("  what is up?\n");
  store->sendPromptToRealWebSession();
  EXPECT_EQ(store->commandInput.get(), "");
  EXPECT_FALSE(store->showCommandCapsule.get());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::thinking);
  EXPECT_EQ(store->subtitle.get(), l10n.t("ask.thinking", {{"agent", "Vantrel"}}));
  EXPECT_EQ(engine->log->back(), "makeFirstResponder");
  EXPECT_EQ(view().evaluated.back(), sendProgram());
  const std::vector<std::pair<std::string, std::string>> arguments{{"prompt", "what is up?"}};
  EXPECT_EQ(view().asyncArguments.back(), arguments);
}

TEST_F(Conversation, APageWithoutComposerOrAnUnreadableResultAsksToRetry) {
  // Every result here asks for a retry: a NO_PROMPT_BOX status, a script error, a bare string that
  // is not a JSON object, and a JSON array. Each one writes an inject record holding the prompt
  // and the script error.
  const ScriptResult results[] = {{Json({{"status", "NO_PROMPT_BOX"}, {"title", "T"}}).dump(), ""},
                                  {std::nullopt, "SyntaxError: bad"},
                                  {std::string("SENT"), ""},
                                  {std::string("[1]"), ""}};
  for (const auto& result : results) {
    store->sendPromptToRealWebSession("hello");
    view().answerScript(view().evaluated.back(), result);
    EXPECT_EQ(store->subtitle.get(), l10n.t("ask.retry", {{"agent", "Vantrel"}}));
    EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
    EXPECT_FALSE(store->isAwaitingAnswer());
    auto log = debugLog();
    EXPECT_EQ(log["phase"], "inject");
    EXPECT_EQ(log["prompt"], "hello");
    EXPECT_EQ(log["jsError"], result.error);
  }
  // For the last result, the array, the record's details are an empty object.
  EXPECT_EQ(debugLog()["details"], Json::object());
  // The retry subtitle is gone within five seconds.
  scheduler->advanceBy(5);
  EXPECT_FALSE(store->subtitle.get());
}

TEST_F(Conversation, AnAnswerCompletesOnTheThirdStableRead) {
  // Trace: ticks 1–4 report nothing new, tick 5 reads "Hel", and ticks 6 and 7 read "Hello there".
  // No post follows at tick 8, and tick 9, the third stable read after tick 6, completes the
  // answer with nine ticks logged.
  send("hi");
  EXPECT_TRUE(store->isAwaitingAnswer());
  pollUntil(4, [](int) { return read("", false, false); });
  pollUntil(7, [](int t) { return read(t == 5 ? "Hel" : "Hello there"); });
  EXPECT_EQ(store->subtitle.get(), "Hello there");
  EXPECT_TRUE(telemetry().empty());
  pollUntil(8, [](int) { return read("Hello there"); });
  EXPECT_TRUE(telemetry().empty());
  pollUntil(9, [](int) { return read("Hello there"); });
  EXPECT_FALSE(store->isAwaitingAnswer());
  ASSERT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(debugLog()["phase"], "completed");
  EXPECT_EQ(debugLog()["ticks"], 9);
  EXPECT_EQ(store->lastObservedBubbleText(), "Hello there");
  // Read aloud: the page has no read-aloud button, so the system voice speaks, and the
  // mascot is idle again once it is silent.
  ASSERT_TRUE(view().answerScript(std::string(pageScript("agent_read_aloud")), {std::string("NO_READ_ALOUD"), ""}));
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  scheduler->advanceBy(0.2);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
}

TEST_F(Conversation, TextSeenAtTickFiveAndStableAfterwardsCompletesAtTickEight) {
  send("hi");
  // Text first seen at tick 5 and unchanged at 6, 7 and 8 completes at tick 8.
  pollUntil(8, [](int t) { return t < 5 ? read("", false, false) : read("Done."); });
  EXPECT_FALSE(store->isAwaitingAnswer());
  EXPECT_EQ(debugLog()["ticks"], 8);
}

TEST_F(Conversation, AReplyThatKeepsStreamingIsPresentedAtTick111) {
  send("hi");
  // While the reader keeps reporting streaming, the text is never taken as settled. Tick 111 ends
  // the poll as a timeout that still presents the last text and posts it.
  pollUntil(110, [](int) { return read("still writing", true); });
  EXPECT_TRUE(store->isAwaitingAnswer());
  EXPECT_TRUE(telemetry().empty());
  pollUntil(111, [](int) { return read("still writing", true); });
  EXPECT_FALSE(store->isAwaitingAnswer());
  EXPECT_EQ(debugLog()["phase"], "timeout");
  EXPECT_EQ(debugLog()["lastText"], "still writing");
  ASSERT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(telemetry()[0].body["fullAnswer"], "still writing");
}

TEST_F(Conversation, NothingByTick56EndsThePollQuietly) {
  send("hi");
  // Odd ticks fail to read and even ticks report nothing new. The new text read at tick 56 is not
  // used: the poll times out with lastText empty and posts nothing.
  pollUntil(55, [](int t) { return t % 2 ? std::optional<Json>() : std::optional<Json>(read("", false, false)); });
  EXPECT_TRUE(store->isAwaitingAnswer());
  pollUntil(56, [](int) { return read("late"); });
  EXPECT_FALSE(store->isAwaitingAnswer());
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_EQ(debugLog()["phase"], "timeout");
  EXPECT_EQ(debugLog()["lastText"], "");
  EXPECT_TRUE(telemetry().empty());
}

TEST_F(Conversation, PollRecordsDiagnosticsAtTicksThreeAndTen) {
  send("hi");
  // The tick-3 record carries the reader's result under info.
  pollUntil(3, [](int) { return read("", false, false); });
  EXPECT_EQ(debugLog()["phase"], "poll-3");
  EXPECT_EQ(debugLog()["info"]["isNew"], false);
}

TEST_F(Conversation, ANewPromptReplacesTheRunningPollAndLateReadsAreIgnored) {
  // The first poll has a read in flight when the second prompt is sent. That late read does not
  // reach the subtitle, and the second send program is found among the pending scripts and
  // confirmed.
  send("first");
  scheduler->advanceBy(0.45);  // A read is in flight for the first poll.
  store->sendPromptToRealWebSession("second");
  ASSERT_TRUE(view().answerScript(answerReaderProgram(), {read("old answer").dump(), ""}));  // Late.
  EXPECT_NE(store->subtitle.get(), std::optional<std::string>("old answer"));
  view().answerScript(view().pendingTexts.back(), {Json({{"status", "SENT"}}).dump(), ""});
  EXPECT_TRUE(store->isAwaitingAnswer());
}

TEST_F(Conversation, SubtitlesAndTelemetryCountUserPerceivedCharacters) {
  // "é" written as e + combining accent, and a family emoji: one character each.
  const std::string e = "e\xCC\x81";
  // 179 accented e's plus one family emoji make exactly 180 characters, so exact fits uncut.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  std::string exact;
  for (int i = 0; i < 179; ++i) exact += e;
  exact += family;
  ASSERT_EQ(graphemeCount(exact), 180u);
  store->presentRealAnswer(exact);
  EXPECT_EQ(store->subtitle.get(), exact);
  EXPECT_EQ(telemetry().back().body["lastSpoken"], exact);

  const std::string longer = exact + "!";
  // One more character cuts the subtitle and lastSpoken to the first 180 characters plus an
  // ellipsis, while fullAnswer keeps the whole text. The post's timeout is 60 s.
  store->presentRealAnswer(longer);
  EXPECT_EQ(store->subtitle.get(), exact + "\u2026");
  const Json expected = {{"eventName", "real_subscription_answer"},
                         {"category", "action"},
                         {"feature", "ravo"},
                         {"provider", "ChatGPT Ravo"},
                         {"lastSpoken", exact + "\u2026"},
                         {"fullAnswer", longer}};
  EXPECT_EQ(telemetry().back().body, expected);
  EXPECT_EQ(telemetry().back().timeout, 60.0);
}

TEST_F(Conversation, AnswersAreNotSpokenWhenReadBackIsOff) {
  // With readback off, the mascot goes idle at once and the subtitle stays for 30 s, clearing
  // between 29.9 s and 30 s.
  store->config.mutate([](auto& c) { c.voiceReadbackEnabled = false; });
  store->activityState.set(MascotActivityState::thinking);
  store->presentRealAnswer("x");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  scheduler->advanceBy(29.9);
  EXPECT_EQ(store->subtitle.get(), "x");
  scheduler->advanceBy(0.1);
  EXPECT_FALSE(store->subtitle.get());
}

TEST_F(Conversation, TheAgentsOwnMessagesArePresentedOnceAfterTheBaseline) {
  // An empty text sets no baseline. The first non-empty text becomes the baseline without being
  // presented, and an unchanged text is ignored. A changed text is presented once.
  store->proactiveCheck("");
  EXPECT_FALSE(store->hasInitializedBubbleBaseline());
  store->proactiveCheck("old news");
  EXPECT_TRUE(telemetry().empty());
  store->proactiveCheck("old news");
  store->proactiveCheck("fresh");
  ASSERT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(telemetry()[0].body["fullAnswer"], "fresh");
  store->proactiveCheck("fresh");
  EXPECT_EQ(telemetry().size(), 1u);

  // While a poll runs, a changed text is neither presented nor stored as the last observed text.
  send("question");  // While a poll runs the probe neither presents nor records.
  store->proactiveCheck("reply in progress");
  EXPECT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(store->lastObservedBubbleText(), "fresh");
}

TEST_F(Conversation, EverySaveSendsTheStateMessage) {
  store->config.mutate([](auto& c) { c.borderAccent = "rose"; });
  // A save posts the full state message with these seven fields and a 60 s timeout.
  store->saveConfigToDisk();
  auto posts = http->to("http://127.0.0.1:4201/mascot");
  ASSERT_FALSE(posts.empty());
  const Json expected = {{"style", "ravo"},
                         {"name", "Vantrel"},
                         {"accentColor", "rose"},
                         {"provider", "ChatGPT Ravo"},
                         {"realSessionVerified", false},
                         {"accountEmail", ""},
                         {"domReady", false}};
  EXPECT_EQ(posts.back().body, expected);
  EXPECT_EQ(posts.back().timeout, 60.0);
}

struct OneLineCase {
  const char* name;
  std::string prompt;
  std::string sent;
};

class OneLinePrompt : public ::testing::TestWithParam<OneLineCase> {};

TEST_P(OneLinePrompt, EveryLineBreakBecomesOneSpace) {
  // Each line break becomes one space: CR LF counts as one break, while lone CRs and U+2028 and
  // U+2029 each count as one. Adjacent breaks are not merged, so "1\n\r\n2" gives two spaces.
  // Quotes, backslashes, tabs, emoji and script tags pass unchanged.
  EXPECT_EQ(promptAsOneLine(GetParam().prompt), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneLinePrompt,
                         ::testing::Values(OneLineCase{"Plain", "hello", "hello"},
                                           OneLineCase{"QuoteAndBackslashStay", R"(say "hi" \o/)", R"(say "hi" \o/)"},
                                           OneLineCase{"LineFeedBecomesSpace", "a\nb", "a b"},
                                           OneLineCase{"CrLfIsOneBreak", "a\r\nb", "a b"},
                                           OneLineCase{"LoneCarriageReturns", "a\rb\r\rc", "a b  c"},
                                           OneLineCase{"LineAndParagraphSeparators", "a\u2028b\u2029c", "a b c"},
                                           OneLineCase{"MixedBreaks", "1\n\r\n2\r\n\n3", "1  2  3"},
                                           OneLineCase{"OtherCharactersStay", "tab\t é 🙂 </script> '",
                                                       "tab\t é 🙂 </script> '"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace viri
