// Power saving in virtual time: the awake rule, the watch that feeds it from the
// desktop's signals, and the rest rule of the hidden web session, alone and in the store.
#include "app/power_saving.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/virtual_scheduler.h"
#include "store_fixture.h"

namespace viri {
namespace {

using S = MascotActivityState;

// The table reads: no flag keeps an idle mascot awake. Occlusion, sleeping screens or a locked
// session each put it to sleep whatever it is doing. An away user puts only an idle mascot to
// sleep, since speaking, listening or thinking keep it awake. A locked session still wins over
// speaking when the user is also away.
TEST(AwakeRule, SleepsWhileUnseenOrUnattendedUnlessBusy) {
  struct Case {
    AwakeFlags flags;
    S state;
    bool awake;
  };
  const Case cases[] = {
      {{}, S::idle, true},
      {{.mascotOccluded = true}, S::speaking, false},
      {{.screensAsleep = true}, S::listening, false},
      {{.sessionLocked = true}, S::thinking, false},
      {{.userAway = true}, S::idle, false},
      {{.userAway = true}, S::speaking, true},
      {{.userAway = true}, S::listening, true},
      {{.userAway = true}, S::thinking, true},
      {{.sessionLocked = true, .userAway = true}, S::speaking, false},
  };
  for (const auto& c : cases) {
    // The four flags print as 0/1 digits and the state as its integer, so a failing row can be
    // told apart.
    EXPECT_EQ(mascotShouldBeAwake(c.flags, c.state), c.awake)
        << c.flags.mascotOccluded << c.flags.screensAsleep << c.flags.sessionLocked << c.flags.userAway << " "
        << static_cast<int>(c.state);
  }
}

// The panel spans x 100..300 and y 100..200, and fullyCovered must find every point of it under
// the union of the windows. A 199-wide window ends at 299, one column short. The gapped halves
// leave column 199 bare. The four strips leave a hole of 190..210 by 140..160.
TEST(Coverage, OnlyWindowsThatTogetherCoverEveryPointHideThePanel) {
  const ScreenRect panel{100, 100, 200, 100};
  struct Case {
    const char* name;
    std::vector<ScreenRect> covers;
    bool covered;
  };
  const Case cases[] = {
      {"nothing above", {}, false},
      {"one larger window", {{0, 0, 800, 600}}, true},
      {"exactly the same rectangle", {{100, 100, 200, 100}}, true},
      {"one pixel short on the right", {{100, 100, 199, 100}}, false},
      {"two halves side by side", {{0, 0, 200, 600}, {200, 0, 600, 600}}, true},
      {"two halves with a gap", {{0, 0, 199, 600}, {200, 0, 600, 600}}, false},
      {"four overlapping quarters",
       {{90, 90, 120, 70}, {190, 90, 120, 70}, {90, 150, 120, 60}, {190, 150, 120, 60}},
       true},
      {"a hole in the middle",
       {{100, 100, 200, 40}, {100, 160, 200, 40}, {100, 140, 90, 20}, {210, 140, 90, 20}},
       false},
      {"elsewhere on the screen", {{400, 400, 300, 300}}, false},
      {"an empty window", {{0, 0, 0, 0}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fullyCovered(panel, c.covers), c.covered) << c.name;
  // A zero-size panel has no points to cover, yet it is never reported as covered.
  EXPECT_FALSE(fullyCovered({0, 0, 0, 0}, {{0, 0, 10, 10}})) << "an empty panel is not hidden by coverage";
}

// Stands in for the desktop: it keeps the one change callback handed to watch, answers the three
// flag queries from plain fields, and answers each idle read at once with the current idle value
// while counting the reads.
class FakeDesktop final : public DesktopSignals {
 public:
  void watch(std::function<void()> changed) override { notify = std::move(changed); }
  [[nodiscard]] bool panelOccluded() const override { return occluded; }
  [[nodiscard]] bool screensAsleep() const override { return displaysOff; }
  [[nodiscard]] bool sessionLocked() const override { return locked; }
  void readIdleSeconds(std::function<void(std::optional<double>)> answer) override {
    ++idleReads;
    answer(idle);
  }
  // notify stays an empty std::function until watch is called, and calling it empty throws
  // std::bad_function_call, so set needs a started watch.
  void set(bool FakeDesktop::*flag, bool value) {
    this->*flag = value;
    notify();
  }

  std::function<void()> notify;
  bool occluded = false, displaysOff = false, locked = false;
  // 0.0 idle seconds means the user is present. std::nullopt models a desktop that cannot report
  // idle time.
  std::optional<double> idle = 0.0;
  int idleReads = 0;
};

// The watch shares the virtual scheduler, the awake and activity values and the fake desktop. The
// observer counts each write to awake, and start comes last so no write goes uncounted.
class AwakeWatch : public ::testing::Test {
 protected:
  AwakeWatch() {
    watch = std::make_shared<MascotAwakeWatch>(MascotAwakeWatch::Parts{scheduler, awake, activity, desktop});
    changes = awake.observe([this](const bool&) { ++writes; });
    watch->start();
  }

  VirtualScheduler scheduler;
  Published<bool> awake{true};
  Published<MascotActivityState> activity{S::idle};
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<MascotAwakeWatch> watch;
  Subscription changes;
  int writes = 0;
};

TEST_F(AwakeWatch, EachDesktopSignalSendsTheMascotToSleepAndBack) {
  EXPECT_TRUE(awake.get());
  EXPECT_EQ(writes, 0);
  // Each flag alone flips awake to false and back: six writes in all.
  for (bool FakeDesktop::*flag : {&FakeDesktop::occluded, &FakeDesktop::displaysOff, &FakeDesktop::locked}) {
    desktop->set(flag, true);
    EXPECT_FALSE(awake.get());
    desktop->set(flag, false);
    EXPECT_TRUE(awake.get());
  }
  // Locked and covered: unlocking alone does not wake it.
  desktop->set(&FakeDesktop::locked, true);
  desktop->set(&FakeDesktop::occluded, true);
  desktop->set(&FakeDesktop::locked, false);
  EXPECT_FALSE(awake.get());
  // Seven writes come from the loop's six plus locking. Occluding while already asleep and then
  // unlocking leave awake false and write nothing, so an unchanged value is not written again.
  EXPECT_EQ(writes, 7);  // Only real changes are written.
}

TEST_F(AwakeWatch, AnAwayUserSendsOnlyAnIdleMascotToSleep) {
  desktop->idle = 120.0;
  // One poll period plus its tolerance makes sure at least one idle read has landed. 120 s does
  // not yet count as away, while 121 s does.
  scheduler.advanceBy(MascotAwakeWatch::IDLE_POLL + MascotAwakeWatch::IDLE_POLL_TOLERANCE);
  EXPECT_TRUE(awake.get()) << "120 s is not yet away";
  desktop->idle = 121.0;
  // The mascot falls asleep as soon as it turns idle, with no time passing, so the watch reacts to
  // activity changes and not only to the idle poll.
  activity.set(S::speaking);
  scheduler.advanceBy(3.0);
  EXPECT_TRUE(awake.get()) << "a speaking mascot stays awake";
  activity.set(S::idle);
  scheduler.runUntilIdle();
  EXPECT_FALSE(awake.get()) << "and sleeps as soon as it is idle again";
  desktop->idle = 0.5;
  scheduler.advanceBy(3.0);
  EXPECT_TRUE(awake.get());
  // A missing idle time counts as present, through 300 s of polls.
  desktop->idle = std::nullopt;  // A desktop that cannot tell: never away.
  scheduler.advanceBy(300.0);
  EXPECT_TRUE(awake.get());
  // At least 100 reads over more than 300 virtual seconds means the idle time is polled about
  // every 3 s or more often.
  EXPECT_GE(desktop->idleReads, 100);
}

// With no desktop signals at all, the watch must start and run ten virtual minutes without ever
// putting the mascot to sleep.
TEST(AwakeWatchAlone, WithoutDesktopSignalsTheMascotStaysAwake) {
  VirtualScheduler scheduler;
  Published<bool> awake{true};
  Published<MascotActivityState> activity{S::idle};
  auto watch = std::make_shared<MascotAwakeWatch>(MascotAwakeWatch::Parts{scheduler, awake, activity, nullptr});
  watch->start();
  scheduler.advanceBy(600.0);
  EXPECT_TRUE(awake.get());
}

// Drives WebSessionRest alone. Each meter tick moves the clock 0.2 s and then asks restIfIdle.
// quiet is what the rule reads to learn whether anything keeps the session busy. The fake host
// window logs orderOut and orderBack.
class RestRule : public ::testing::Test {
 protected:
  // Meter ticks every 0.2 s for the given time.
  void ticks(double seconds) {
    // The 1e-9 margin stops rounding in the sums of 0.2 from adding a tick, so ticks(29.8) runs
    // 149 ticks.
    for (double t = 0; t < seconds - 1e-9; t += 0.2) {
      scheduler.advanceBy(0.2);
      rest.restIfIdle();
    }
  }
  int count(const std::string& entry) const { return static_cast<int>(std::count(log->begin(), log->end(), entry)); }

  VirtualScheduler scheduler;
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  test::FakeHiddenHostWindow window{log};
  bool quiet = true;
  WebSessionRest rest{{scheduler, window, [this] { return quiet; }}};
};

// Quiet for 29.8 s it stays awake, and at 31 s it rests, so the limit lies between the two. While
// it rests, no further orderOut is sent. wake calls orderBack and restarts the quiet clock. A wake
// while already awake sends no second orderBack.
TEST_F(RestRule, ThirtyOneQuietSecondsRestAndAWakeGivesThirtyMore) {
  ticks(29.8);
  EXPECT_FALSE(rest.asleep());
  ticks(1.2);
  EXPECT_TRUE(rest.asleep());
  EXPECT_EQ(count("orderOut"), 1);
  ticks(60.0);
  EXPECT_EQ(count("orderOut"), 1) << "taken off screen once";

  rest.wake();
  EXPECT_FALSE(rest.asleep());
  EXPECT_EQ(count("orderBack"), 1);
  ticks(29.8);
  EXPECT_FALSE(rest.asleep());
  ticks(1.2);
  EXPECT_TRUE(rest.asleep());

  rest.wake();
  rest.wake();
  EXPECT_EQ(count("orderBack"), 2) << "a second wake changes nothing";
}

// Busy ticks keep restarting the quiet clock, so after 120 busy seconds it still needs the full
// quiet stretch. noteActivity on a resting session neither wakes it nor orders the window back.
TEST_F(RestRule, ActivityKeepsRefreshingTheClockAndReHostingCountsButDoesNotWake) {
  quiet = false;  // A poll running, a drawer open, push-to-talk listening...
  ticks(120.0);
  EXPECT_FALSE(rest.asleep());
  quiet = true;
  ticks(29.8);
  EXPECT_FALSE(rest.asleep());
  ticks(1.2);
  ASSERT_TRUE(rest.asleep());
  rest.noteActivity();
  EXPECT_TRUE(rest.asleep());
  EXPECT_EQ(count("orderBack"), 0);
}

class StoreRest : public test::StoreFixture {};

// Every script the store sends to the page is answered empty, so nothing waits on the page while
// time passes. After the tap, orderBack must be the very next log entry, ahead of any page work
// the tap starts.
TEST_F(StoreRest, TheStoreRestsItsQuietSessionAndATapWakesItBeforeThePageIsUsed) {
  startAndSettle();
  scheduler->advanceBy(31.0);
  while (!view().pendingScripts.empty()) view().answerScript({});
  ASSERT_TRUE(store->webSessionAsleep());
  const auto out = std::find(engine->log->begin(), engine->log->end(), "orderOut");
  ASSERT_NE(out, engine->log->end());

  const std::size_t before = engine->log->size();
  store->onMascotTap();
  EXPECT_FALSE(store->webSessionAsleep());
  ASSERT_GT(engine->log->size(), before);
  EXPECT_EQ((*engine->log)[before], "orderBack") << "woken before anything else touches the page";
}

// A session whose view is held elsewhere, or whose synthesizer is speaking, stays awake through
// 120 quiet seconds.
TEST_F(StoreRest, ASessionShownInTheSettingsDrawerOrSpeakingNeverRests) {
  startAndSettle();
  engine->hostWindow->holdsView = false;
  scheduler->advanceBy(120.0);
  while (!view().pendingScripts.empty()) view().answerScript({});
  EXPECT_FALSE(store->webSessionAsleep());
  engine->hostWindow->holdsView = true;
  synthesizer->speaking = true;
  scheduler->advanceBy(120.0);
  while (!view().pendingScripts.empty()) view().answerScript({});
  EXPECT_FALSE(store->webSessionAsleep());
}

// The fastest repeating timer of the store, in seconds.
double fastestTimer(const VirtualScheduler& scheduler) {
  double fastest = 1e9;
  for (const auto& p : scheduler.pending()) {
    if (p.interval > 0) fastest = std::min(fastest, p.interval);
  }
  return fastest;
}

// The meter follows speech closely only while something speaks, or while the rest
// rule may soon have to act: the session is awake and the mascot is seen.
TEST_F(StoreRest, ASilentMascotWakesNothingMoreThanOnceASecondOnceItSleepsOrItsSessionRestsYetFollowsSpeech) {
  // The meter starts fast (under 0.25 s) and slows to at least 1 s within 0.5 s of the mascot
  // sleeping. The session still rests. Speech makes the meter fast again. 0.2 s after speech ends
  // the state is idle, and 0.2 s later the fast timer is gone.
  startAndSettle();
  ASSERT_LT(fastestTimer(*scheduler), 0.25);
  store->mascotAwake.set(false);
  scheduler->advanceBy(0.5);
  EXPECT_GE(fastestTimer(*scheduler), 1.0);
  scheduler->advanceBy(31.0);
  while (!view().pendingScripts.empty()) view().answerScript({});
  scheduler->advanceBy(2.0);
  EXPECT_TRUE(store->webSessionAsleep()) << "a sleeping mascot's quiet session still rests";

  synthesizer->speaking = true;
  scheduler->advanceBy(2.0);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  EXPECT_LT(fastestTimer(*scheduler), 0.25);  // Speech is followed closely again.
  synthesizer->speaking = false;
  scheduler->advanceBy(0.2);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);
  scheduler->advanceBy(0.2);
  EXPECT_GE(fastestTimer(*scheduler), 1.0);

  // Awake again with the session resting: still nothing to follow closely, until
  // something is said.
  store->mascotAwake.set(true);
  scheduler->advanceBy(2.0);
  EXPECT_GE(fastestTimer(*scheduler), 1.0);
  // speak must start the fast meter at once, before the synthesizer reports speaking.
  store->speak("hello");
  EXPECT_LT(fastestTimer(*scheduler), 0.25) << "speech started without the meter following it";
  synthesizer->speaking = true;
  scheduler->advanceBy(0.2);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::speaking);
  synthesizer->speaking = false;
  scheduler->advanceBy(0.4);
  EXPECT_EQ(store->activityState.get(), MascotActivityState::idle);

  // A tap wakes the session: the rest rule is followed closely again, and the
  // session rests after 30 more quiet seconds as always.
  store->onMascotTap();
  // A tap wakes the session, and since the rest rule must then be followed closely, the fast meter
  // returns.
  ASSERT_FALSE(store->webSessionAsleep());
  scheduler->advanceBy(2.0);
  EXPECT_LT(fastestTimer(*scheduler), 0.25);
}

// A quiet page's probe writes the same debug entry every few seconds: it is written once.
TEST_F(StoreRest, TheSameDebugEntryAgainIsNotWrittenAgain) {
  // The debug log goes to a JSON file under devDir. The same entry 5 s later keeps the first
  // timestamp, so it was not rewritten. A changed cookieCount writes again with a new timestamp,
  // so the timestamp is left out of the comparison.
  startAndSettle();
  const auto file = devDir / "webview-debug.json";
  const auto read = [&] { return Json::parse(test::readText(file)); };
  store->writeWebViewDebugLog({{"phase", "probeRealSession"}, {"cookieCount", 2}});
  const auto first = read();
  scheduler->advanceBy(5.0);
  store->writeWebViewDebugLog({{"phase", "probeRealSession"}, {"cookieCount", 2}});
  EXPECT_EQ(read()["timestamp"], first["timestamp"]);
  store->writeWebViewDebugLog({{"phase", "probeRealSession"}, {"cookieCount", 3}});
  EXPECT_EQ(read()["cookieCount"], 3);
  EXPECT_NE(read()["timestamp"], first["timestamp"]);
}

}  // namespace
}  // namespace viri
