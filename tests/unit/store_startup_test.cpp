/*
 * Tests the store's start-up: the fixed order in which it builds the hidden web view, the first
 * page load 0.2 s later, its initially published values and the two periodic timers. It also
 * checks the rules for hiding subtitles and that no timer or posted task reaches a destroyed
 * store. A last test checks that accent and activity raw strings parse only on an exact match.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "store_fixture.h"

namespace viri {
namespace {

class StoreStartup : public test::StoreFixture {};

TEST_F(StoreStartup, BuildsTheWebSessionBeforeLoadingAnythingAndLoadsAfterTheLock) {
  startStore();
  const std::vector<std::string> expectedStart = {"createWebView", "createHiddenHostWindow 40,40 980x700",
                                                  "setDelegate",   "setCustomUserAgent",
                                                  "attach",        "observeProgress",
                                                  "observeLoading"};
  ASSERT_GE(engine->log->size(), expectedStart.size());
  // Only the first seven log entries have a fixed order. Later entries are not compared.
  EXPECT_EQ(std::vector<std::string>(engine->log->begin(), engine->log->begin() + 7), expectedStart);
  EXPECT_TRUE(engine->lastConfiguration.persistentWebsiteData);
  EXPECT_TRUE(engine->lastConfiguration.scriptsCanOpenWindows);
  EXPECT_FALSE(engine->lastConfiguration.mediaPlaybackRequiresUserGesture);
  EXPECT_EQ(view().userAgent, WEB_USER_AGENT);
  EXPECT_EQ(view().delegate(), store);

  // Worked timing: at 0.19 s no load has started, and at 0.20 s exactly one has, with a 30 s
  // timeout.
  scheduler->advanceBy(0.19);
  EXPECT_TRUE(view().loads.empty());
  scheduler->advanceBy(0.01);
  ASSERT_EQ(view().loads.size(), 1u);
  EXPECT_EQ(view().loads[0].url, DEFAULT_DOT_AGENT_URL);
  EXPECT_EQ(view().loads[0].timeout, 30.0);
  EXPECT_EQ(store->currentURLString.get(), DEFAULT_DOT_AGENT_URL);
  EXPECT_EQ(store->connectionDiagnostic.get(), l10n.t("diag.connecting", {{"service", "ChatGPT Ravo"}}));
}

TEST_F(StoreStartup, PublishesItsInitialState) {
  // The diagnostic is looked up before any language is set, so it is Spanish.
  const std::string checkingEs = l10n.table("es").at("diag.checking");
  startStore();
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  EXPECT_TRUE(store->mascotAwake.get());
  EXPECT_EQ(store->audioLevel.get(), 0.22);
  EXPECT_EQ(store->connectionDiagnostic.get(), checkingEs);
  EXPECT_EQ(store->activePermissionsSummary.get(), "Vantrel's computer · bench · Calendar · Drive · Slack");
  EXPECT_FALSE(store->subtitle.get());
  EXPECT_FALSE(store->realConnectionVerified.get());
  EXPECT_EQ(store->localConfigPath.get(), devFile.string());
  EXPECT_EQ(l10n.code(), "en");  // The system language, as no file named one.
}

TEST_F(StoreStartup, RunsTheProbeAndMeterTimersAtTheirPeriods) {
  startStore();
  auto pending = scheduler->pending();
  // Matches a pending timer by its exact interval and tolerance: one runs every 3 s with 0.5 s
  // slack, the other every 0.2 s with 0.1 s slack.
  auto has = [&](double interval, double tolerance) {
    return std::any_of(pending.begin(), pending.end(),
                       [&](const auto& p) { return p.interval == interval && p.tolerance == tolerance; });
  };
  EXPECT_TRUE(has(3.0, 0.5));
  EXPECT_TRUE(has(0.2, 0.1));
}

// The 0.2 s meter copies the synthesizer's speaking flag into speaking or idle. Over 2 s, ten
// ticks, it leaves thinking and listening alone.
TEST_F(StoreStartup, MeterFollowsTheSynthesizerButNeverOverwritesListeningOrThinking) {
  startStore();
  synthesizer->speaking = true;
  scheduler->advanceBy(0.2);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  synthesizer->speaking = false;
  scheduler->advanceBy(0.2);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  for (auto state : {MascotActivityState::thinking, MascotActivityState::listening}) {
    store->activityState.set(state);
    scheduler->advanceBy(2.0);
    EXPECT_EQ(store->activityState.get(), state);
  }
}

// A subtitle set right after start is hidden by the start-up timer at 6.0 s. A later
// showTransientSubtitle replaces an earlier timer: "second" is gone 2 s after its call, at 3 s,
// before the first 5 s would end.
TEST_F(StoreStartup, TheStartUpSubtitleHideIsReplacedByALaterOne) {
  startStore();
  store->subtitle.set("hello");
  scheduler->advanceBy(5.9);
  EXPECT_EQ(store->subtitle.get(), "hello");
  scheduler->advanceBy(0.1);
  EXPECT_FALSE(store->subtitle.get());

  store->showTransientSubtitle("first", 5);
  scheduler->advanceBy(1);
  store->showTransientSubtitle("second", 2);
  scheduler->advanceBy(2);
  EXPECT_FALSE(store->subtitle.get());  // Hidden 2 s after the later call, not 5 s after the first.
}

TEST_F(StoreStartup, InitialLoadingStateReachesTheViewsThroughTheMainLoop) {
  engine->initialProgress = 0.3;
  std::vector<double> seen;
  startStore();
  // The observer subscribes after start, yet the 0.3 progress arrives only when the main loop
  // runs. Values are delivered through posted tasks, not during the subscription.
  auto sub = store->loadProgress.observe([&](double p) { seen.push_back(p); });
  EXPECT_TRUE(seen.empty());
  scheduler->runUntilIdle();
  EXPECT_EQ(seen, std::vector<double>{0.3});
  view().setLoading(true);
  scheduler->runUntilIdle();
  EXPECT_TRUE(store->isLoadingPage.get());
}

TEST_F(StoreStartup, NothingRunsOnceTheStoreIsGone) {
  startStore();
  // The weak pointer expiring proves no timer or posted task holds its own strong reference to the
  // store.
  auto weak = std::weak_ptr<RealVirirodadStore>(store);
  store.reset();
  EXPECT_TRUE(weak.expired());
  scheduler->advanceBy(10);  // Pending timers and posted tasks must not touch it.
  // The 0.2 s first load would have started by now, so an empty load list shows the timer did not
  // act on the destroyed store.
  EXPECT_TRUE(engine->view->loads.empty());
}

// Parsing is exact, so "Cyan" with a capital and the empty string both fall back to cyan.
TEST_F(StoreStartup, ActiveAccentParsesTheStoredAccentWithCyanAsFallback) {
  startStore();
  const std::pair<const char*, BorderAccent> cases[] = {{"rose", BorderAccent::rose},
                                                        {"Cyan", BorderAccent::cyan},
                                                        {"", BorderAccent::cyan},
                                                        {"amber", BorderAccent::amber}};
  for (const auto& [raw, accent] : cases) {
    store->config.mutate([raw = raw](LocalVirirodadConfig& c) { c.borderAccent = raw; });
    EXPECT_EQ(store->activeAccent(), accent) << raw;
  }
}

// Raw strings match only in their exact lower-case form, and amber maps to these exact RGB
// components.
TEST(MascotTypes, RawValuesMatchExactly) {
  EXPECT_EQ(borderAccentFromRaw("rose"), BorderAccent::rose);
  EXPECT_FALSE(borderAccentFromRaw("Cyan"));
  EXPECT_FALSE(borderAccentFromRaw(""));
  EXPECT_FALSE(activityStateFromRaw("Speaking"));
  EXPECT_EQ(activityStateFromRaw("thinking"), MascotActivityState::thinking);
  EXPECT_EQ(color(BorderAccent::amber), (RgbColor{0.98, 0.73, 0.25}));
}

}  // namespace
}  // namespace viri
