#include <gtest/gtest.h>

#include <algorithm>

#include "conversation/page_programs.h"
#include "store_fixture.h"
#include "websession/page_recovery.h"
#include "websession/page_scripts.h"

namespace viri {
namespace {

using test::readText;

// The 10 s rule alone, in virtual time.
class UnresponsiveWatch : public ::testing::Test {
 protected:
  void report(bool responsive) {
    watch.update(responsive, [this] { ++hung; });
  }
  VirtualScheduler scheduler;
  UnresponsivePageWatch watch{scheduler};
  int hung = 0;
};

TEST_F(UnresponsiveWatch, OnlyTenSecondsWithoutABreakEndThePage) {
  report(false);
  scheduler.advanceBy(6);
  report(false);  // A repeated report does not restart the count.
  scheduler.advanceBy(3.9);
  EXPECT_EQ(hung, 0);
  scheduler.advanceBy(0.2);
  EXPECT_EQ(hung, 1);
  scheduler.advanceBy(60);
  EXPECT_EQ(hung, 1);  // Once per stretch.

  report(false);  // A new stretch, broken after 9 s: the count starts again.
  scheduler.advanceBy(9);
  report(true);
  report(false);
  scheduler.advanceBy(9.9);
  EXPECT_EQ(hung, 1);
  scheduler.advanceBy(0.2);
  EXPECT_EQ(hung, 2);

  report(false);
  watch.reset();
  scheduler.advanceBy(20);
  EXPECT_EQ(hung, 2);
}

TEST_F(UnresponsiveWatch, AGoneWatchNeverCalls) {
  {
    UnresponsivePageWatch shortLived{scheduler};
    shortLived.update(false, [this] { ++hung; });
  }
  scheduler.advanceBy(20);
  EXPECT_EQ(hung, 0);
}

struct ReloadCase {
  const char* name;
  std::optional<PageDeath> previous;
  PageDeath death;
  double delay;
  bool startAddress;
  friend void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }
};

class CrashReloads : public ::testing::TestWithParam<ReloadCase> {};

TEST_P(CrashReloads, ChooseThePauseAndThePage) {
  const auto plan = planCrashReload(GetParam().previous, GetParam().death);
  EXPECT_EQ(plan.delay, GetParam().delay);
  EXPECT_EQ(plan.startAddress, GetParam().startAddress);
}

const std::string PAGE = "https://chatgpt.com/c/flood";
const std::string OTHER = "https://chatgpt.com/c/other";

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashReloads,
    ::testing::Values(ReloadCase{"FirstDeathReloadsThatPage", std::nullopt, {100, PAGE}, 1.0, false},
                      ReloadCase{"SamePageTwiceWithin30sGoesToTheStart", PageDeath{100, PAGE}, {129, PAGE}, 1.0, true},
                      ReloadCase{
                          "AnotherPageWithin30sIsReloadedLater", PageDeath{100, OTHER}, {110, PAGE}, 15.0, false},
                      ReloadCase{"SamePageAfter30sIsAFirstDeath", PageDeath{100, PAGE}, {130, PAGE}, 1.0, false},
                      ReloadCase{"TheStartPageDyingSoonAfterWaits", PageDeath{100, PAGE, true}, {110, OTHER}, 15.0, true},
                      ReloadCase{"NoPageGoesToTheStart", std::nullopt, {100, ""}, 1.0, true}),
    [](const auto& param) { return std::string(param.param.name); });

// The store around a page process that dies, is replaced or hangs.
class PageRecovery : public test::StoreFixture {
 protected:
  void SetUp() override { startAndSettle(); }

  void send(const std::string& prompt) {
    store->sendPromptToRealWebSession(prompt);
    ASSERT_TRUE(view().answerScript(view().evaluated.back(), {Json({{"status", "SENT"}}).dump(), ""}));
  }
  // One poll tick whose read the page answers with txt (streaming while `streaming`).
  void tick(const std::string& txt, bool streaming) {
    scheduler->advanceBy(0.45);
    answerRead(txt, streaming);
  }
  bool answerRead(const std::string& txt, bool streaming) {
    const Json info = {{"isNew", true}, {"txt", txt}, {"streaming", streaming}, {"count", 2}, {"baseCount", 1}};
    return view().answerScript(answerReaderProgram(), {info.dump(), ""});
  }
  // Session probes find no page; the store's own reads are left waiting.
  void answerProbes() {
    while (view().answerScript(std::string(pageScript("session_probe")), {})) {
    }
  }
  std::vector<test::FakeHttpClient::Post> telemetry() { return http->to("http://127.0.0.1:4201/telemetry"); }
  Json debugLog() { return Json::parse(readText(devDir / "webview-debug.json")); }
  [[nodiscard]] std::string retry() { return l10n.t("ask.retry", {{"agent", "Vantrel"}}); }
};

TEST_F(PageRecovery, ALostPageEndsTheAnswerPollAndItsOldMessageIsNeverPresented) {
  struct Cause {
    const char* reason;
    std::function<void(test::FakeWebView&)> lose;
  };
  const Cause causes[] = {
      {"web-process-terminated", [](test::FakeWebView& v) { v.crash(); }},
      {"main-frame-replaced", [](test::FakeWebView& v) { v.commitMainFrame("https://chatgpt.com/c/reloaded"); }},
  };
  for (const auto& cause : causes) {
    SCOPED_TRACE(cause.reason);
    // A fresh page has shown its old message, so it is the baseline.
    view().commitMainFrame("https://chatgpt.com/ravo/a");
    store->proactiveCheck("Hello! Vantrel here.");
    http->posts.clear();
    send("ping");
    tick("Echo: pi", true);
    scheduler->advanceBy(0.45);  // A read is in flight when the page goes.
    cause.lose(view());
    EXPECT_FALSE(store->isAwaitingAnswer());
    EXPECT_EQ(store->subtitle.get(), retry());
    EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
    EXPECT_EQ(debugLog()["phase"], "poll-ended");
    EXPECT_EQ(debugLog()["reason"], cause.reason);
    // The late read, and the new document's reads, see the old message as the latest.
    answerRead("Hello! Vantrel here.", false);
    for (int i = 0; i < 5; ++i) {
      scheduler->advanceBy(0.45);
      answerProbes();
      EXPECT_FALSE(answerRead("Hello! Vantrel here.", false));  // Nothing reads any more.
      store->proactiveCheck("Hello! Vantrel here.");
    }
    EXPECT_TRUE(telemetry().empty());
    EXPECT_EQ(store->subtitle.get(), retry());
    scheduler->advanceBy(3);
    EXPECT_FALSE(store->subtitle.get());  // Shown for 5 s.
    // A message the agent writes afterwards on the new page is news again.
    store->proactiveCheck("Brand new");
    ASSERT_EQ(telemetry().size(), 1u);
    EXPECT_EQ(telemetry()[0].body["fullAnswer"], "Brand new");
    scheduler->advanceBy(40);
    answerProbes();
    while (!view().pendingScripts.empty()) view().answerScript({});
  }
}

TEST_F(PageRecovery, APageReplacedWithoutAPromptInFlightChangesNothingShown) {
  store->subtitle.set("hello");
  view().commitMainFrame("https://chatgpt.com/c/next");
  EXPECT_EQ(store->subtitle.get(), "hello");
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
}

TEST_F(PageRecovery, AHungPageIsEndedAfterTenSecondsReloadedAndAnswersTheNextPrompt) {
  const std::string page = "https://chatgpt.com/ravo/hung";
  view().currentURL = page;
  view().setResponsive(false);
  scheduler->advanceBy(9.9);
  EXPECT_EQ(std::count(engine->log->begin(), engine->log->end(), "terminateWebProcess"), 0);
  scheduler->advanceBy(0.2);
  EXPECT_EQ(std::count(engine->log->begin(), engine->log->end(), "terminateWebProcess"), 1);
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.pageUnresponsive", {{"service", "ChatGPT Ravo"}}));
  const auto loads = view().loads.size();
  scheduler->advanceBy(1.0);
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, page);
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.connecting", {{"service", "ChatGPT Ravo"}}));

  // The new process answers; a short stall of it later is no reason to end it.
  view().setResponsive(true);
  view().setResponsive(false);
  scheduler->advanceBy(5);
  view().setResponsive(true);
  scheduler->advanceBy(20);
  EXPECT_EQ(std::count(engine->log->begin(), engine->log->end(), "terminateWebProcess"), 1);
  answerProbes();

  send("ping");
  for (int i = 0; i < 4; ++i) tick("Echo: ping", false);
  EXPECT_FALSE(store->isAwaitingAnswer());
  ASSERT_EQ(telemetry().size(), 1u);
  EXPECT_EQ(telemetry()[0].body["fullAnswer"], "Echo: ping");
}

// A page that hangs on every load: ended after ten seconds and loaded again; when it
// hangs again it is ended after six, and the start address is loaded a second later.
TEST_F(PageRecovery, APageThatHangsAgainAfterItsReloadMakesWayForTheStartAddressAtOnce) {
  const std::string page = "https://chatgpt.com/c/hangs";
  auto ends = [&] { return std::count(engine->log->begin(), engine->log->end(), "terminateWebProcess"); };
  view().currentURL = page;
  const auto loads = view().loads.size();
  view().setResponsive(false);
  scheduler->advanceBy(10.1);
  ASSERT_EQ(ends(), 1);
  scheduler->advanceBy(1.0);
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, page);
  view().setResponsive(true);  // The new process, until the page hangs it again.
  scheduler->advanceBy(3);
  view().setResponsive(false);
  scheduler->advanceBy(5.9);
  EXPECT_EQ(ends(), 1);
  scheduler->advanceBy(0.2);
  EXPECT_EQ(ends(), 2);
  scheduler->advanceBy(1.0);
  ASSERT_EQ(view().loads.size(), loads + 2);
  EXPECT_EQ(view().loads.back().url, startAddressFor(store->config.get()));
  // Once the window has passed, a stall is given its ten seconds again.
  view().currentURL = startAddressFor(store->config.get());
  view().setResponsive(true);
  scheduler->advanceBy(40);
  view().setResponsive(false);
  scheduler->advanceBy(9.9);
  EXPECT_EQ(ends(), 2);
  scheduler->advanceBy(0.2);
  EXPECT_EQ(ends(), 3);
}

TEST_F(PageRecovery, ThePageThatDiedIsReloadedOnceThenTheStartAddress) {
  const std::string page = "https://chatgpt.com/c/flood";
  ASSERT_NE(page, startAddressFor(store->config.get()));
  view().currentURL = page;
  const auto loads = view().loads.size();
  view().crash();
  scheduler->advanceBy(1.0);
  ASSERT_EQ(view().loads.size(), loads + 1);
  EXPECT_EQ(view().loads.back().url, page);
  scheduler->advanceBy(4);
  view().crash();  // The same page dies again: the start address, without waiting longer.
  scheduler->advanceBy(0.9);
  EXPECT_EQ(view().loads.size(), loads + 1);
  scheduler->advanceBy(0.2);
  ASSERT_EQ(view().loads.size(), loads + 2);
  EXPECT_EQ(view().loads.back().url, startAddressFor(store->config.get()));
  view().currentURL = startAddressFor(store->config.get());
  scheduler->advanceBy(3);
  view().crash();  // And if that one dies soon after, it waits before it is loaded again.
  scheduler->advanceBy(14.9);
  EXPECT_EQ(view().loads.size(), loads + 2);
  scheduler->advanceBy(0.2);
  ASSERT_EQ(view().loads.size(), loads + 3);
  EXPECT_EQ(view().loads.back().url, startAddressFor(store->config.get()));
}

}  // namespace
}  // namespace viri
