/*
 * Tests, on a virtual clock, three things. First, the press and release gesture that tells a tap
 * from a hold: a tap opens the command capsule with the release's time stamp, and a hold talks
 * from 0.4 s until release or cancel. Second, reading, writing and configuring key combinations.
 * Third, the component that asks a portal mechanism before a key grab, binds the combination and
 * publishes a status. RecordingActions logs each requested action with the scheduler's time, so
 * expectations read as timelines. FakeBackend answers probes and binds at once or when the test
 * says, and keeps the event sink that the tests then drive by hand.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/accelerator.h"
#include "app/global_shortcut.h"
#include "app/shortcut_gesture.h"
#include "core/virtual_scheduler.h"

namespace viri {
namespace {

// What the shortcut asked of the program, with the virtual time it asked.
class RecordingActions final : public ShortcutGesturePorts {
 public:
  // Holds a reference, so the scheduler must outlive it; in GlobalShortcutTest the scheduler
  // member is declared first, so it is built before and destroyed after.
  explicit RecordingActions(Scheduler& scheduler) : scheduler_(scheduler) {}
  void openCommandCapsule(std::uint32_t eventTime) override {
    log.push_back("capsule@" + at() + " t" + std::to_string(eventTime));
  }
  void startPushToTalk() override { log.push_back("talk@" + at()); }
  void stopPushToTalk() override { log.push_back("stop@" + at()); }

  std::vector<std::string> log;

 private:
  // Three decimals keep 0.399 and 0.400 apart, which the tap-or-hold boundary cases depend on.
  [[nodiscard]] std::string at() const {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", scheduler_.now());
    return text;
  }
  Scheduler& scheduler_;
};

// The gesture ---------------------------------------------------------------------

struct Step {
  // Absolute, so steps must be listed in non-decreasing time: the loop advances by the difference
  // from now.
  double at;           // Virtual seconds since the start.
  // Any other character makes the step a pure wait.
  char edge;           // 'p'ress, 'r'elease or 'c'ancel.
  // Cancel steps carry 0, since cancel() takes no time stamp.
  std::uint32_t time;  // The key event's time stamp.
};

struct GestureCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

class ShortcutGestureTest : public ::testing::TestWithParam<GestureCase> {};

// Replays each step at its time, then lets five more seconds pass before checking the log.
TEST_P(ShortcutGestureTest, TapsOpenTheCapsuleAndHoldsTalkUntilRelease) {
  VirtualScheduler scheduler;
  auto actions = std::make_shared<RecordingActions>(scheduler);
  ShortcutGesture gesture(scheduler, actions);
  for (const Step& step : GetParam().steps) {
    // E.g. a step at 0.9 after one at 0.4 advances by 0.5.
    scheduler.advanceBy(step.at - scheduler.now());
    if (step.edge == 'p') gesture.pressed(step.time);
    if (step.edge == 'r') gesture.released(step.time);
    if (step.edge == 'c') gesture.cancel();
  }
  // Lets any pending hold timer fire, so a press wrongly left running would show up as an extra
  // "talk" entry.
  scheduler.advanceBy(5);
  EXPECT_EQ(actions->log, GetParam().expected);
  // Every case, holds included, must end with talking over.
  EXPECT_FALSE(gesture.isHoldingToTalk());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutGestureTest,
    ::testing::Values(
        GestureCase{"TapOpensTheCapsuleWithTheReleaseTime", {{0, 'p', 100}, {0.1, 'r', 200}}, {"capsule@0.100 t200"}},
        GestureCase{"ReleaseJustBeforeTheHoldTimeIsATap", {{0, 'p', 1}, {0.399, 'r', 2}}, {"capsule@0.399 t2"}},
        GestureCase{"HoldTalksFromItsTimeUntilRelease", {{0, 'p', 1}, {0.9, 'r', 2}}, {"talk@0.400", "stop@0.900"}},
        // Detectable repeat: a held key presses again and again without releases.
        GestureCase{"RepeatedPressesDuringAHoldChangeNothing",
                    {{0, 'p', 1}, {0.25, 'p', 2}, {0.3, 'p', 3}, {0.5, 'p', 4}, {0.8, 'p', 5}, {1.2, 'r', 6}},
                    {"talk@0.400", "stop@1.200"}},
        GestureCase{"ARepeatDoesNotRestartTheHoldTime",
                    {{0, 'p', 1}, {0.3, 'p', 2}, {0.45, 'r', 3}},
                    {"talk@0.400", "stop@0.450"}},
        GestureCase{"AReleaseWithoutAPressIsNothing", {{0, 'r', 1}, {1, 'r', 2}}, {}},
        GestureCase{"TwoTapsTwoOpenings",
                    {{0, 'p', 1}, {0.1, 'r', 2}, {1, 'p', 3}, {1.05, 'r', 4}},
                    {"capsule@0.100 t2", "capsule@1.050 t4"}},
        GestureCase{"ACancelledHoldStopsTalkingAndItsReleaseIsNoTap",
                    {{0, 'p', 1}, {0.6, 'c', 0}, {0.8, 'r', 2}},
                    {"talk@0.400", "stop@0.600"}},
        GestureCase{"ACancelledPressNeverTalks", {{0, 'p', 1}, {0.2, 'c', 0}, {0.3, 'r', 2}}, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// Combinations and the setting ----------------------------------------------------------

struct AcceleratorCase {
  const char* name;
  const char* text;
  std::optional<Accelerator> parsed;
};

class AcceleratorParse : public ::testing::TestWithParam<AcceleratorCase> {};

// Besides the expected value, formatting any accepted result and parsing it again must give the
// same value. For example, "<Primary><mod1><SHIFT>k" survives in its canonical spelling.
TEST_P(AcceleratorParse, ReadsTheToolkitSyntaxAndRefusesWhatCannotBeAGlobalShortcut) {
  const auto parsed = parseAccelerator(GetParam().text);
  EXPECT_EQ(parsed, GetParam().parsed);
  if (parsed) {
    EXPECT_EQ(parseAccelerator(formatAccelerator(*parsed)), parsed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceleratorParse,
    ::testing::Values(AcceleratorCase{"Default", "<Control><Alt>space",
                                      Accelerator{MODIFIER_CONTROL | MODIFIER_ALT, "space"}},
                      AcceleratorCase{"ToolkitSpellings", "<Primary><mod1><SHIFT>k",
                                      Accelerator{MODIFIER_CONTROL | MODIFIER_ALT | MODIFIER_SHIFT, "k"}},
                      AcceleratorCase{"Super", "<Super>KP_Add", Accelerator{MODIFIER_SUPER, "KP_Add"}},
                      AcceleratorCase{"FunctionKeyAlone", "F12", Accelerator{0, "F12"}},
                      AcceleratorCase{"PlainLetterWouldTakeTyping", "a", std::nullopt},
                      AcceleratorCase{"ShiftAloneIsNotEnough", "<Shift>a", std::nullopt},
                      AcceleratorCase{"NoKey", "<Control><Alt>", std::nullopt},
                      AcceleratorCase{"ModifierAsKey", "<Control>Alt_L", std::nullopt},
                      AcceleratorCase{"UnknownModifier", "<Hyper>space", std::nullopt},
                      AcceleratorCase{"UnclosedModifier", "<Control space", std::nullopt},
                      AcceleratorCase{"NotAKeyName", "<Control>a b", std::nullopt},
                      AcceleratorCase{"Empty", "", std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// Modifiers come in the order CTRL, ALT, SHIFT, LOGO (for Super), joined by '+', with the key name
// last and unchanged.
TEST(PortalTrigger, NamesTheModifiersAsThePortalDoes) {
  EXPECT_EQ(portalTrigger(Accelerator{MODIFIER_CONTROL | MODIFIER_ALT, "space"}), "CTRL+ALT+space");
  EXPECT_EQ(portalTrigger(Accelerator{MODIFIER_CONTROL | MODIFIER_ALT | MODIFIER_SHIFT | MODIFIER_SUPER, "k"}),
            "CTRL+ALT+SHIFT+LOGO+k");
  EXPECT_EQ(portalTrigger(Accelerator{0, "F9"}), "F9");
}

// No setting, or one that does not parse or is refused, gives Ctrl+Alt+space; only the empty
// string turns the shortcut off.
TEST(ConfiguredShortcut, NoOrAnUnreadableValueIsTheDefaultAndAnEmptyOneIsNone) {
  const Accelerator fallback{MODIFIER_CONTROL | MODIFIER_ALT, "space"};
  EXPECT_EQ(configuredShortcut(std::nullopt), fallback);
  EXPECT_EQ(configuredShortcut("<Control><Spaceship>x"), fallback);
  EXPECT_EQ(configuredShortcut("q"), fallback);
  EXPECT_EQ(configuredShortcut(""), std::nullopt);
  EXPECT_EQ(configuredShortcut("<Super>F3"), (Accelerator{MODIFIER_SUPER, "F3"}));
}

// The component and its mechanisms ------------------------------------------------

// A mechanism whose answers the test gives, now or later.
class FakeBackend final : public GlobalShortcutBackend {
 public:
  // Counts every probe. If answerProbeAt holds a value it answers at once; otherwise the callback
  // waits in pendingProbe.
  void probe(std::function<void(bool)> answer) override {
    ++probes;
    if (answerProbeAt) {
      answer(*answerProbeAt);
    } else {
      pendingProbe = std::move(answer);
    }
  }
  // Keeps the sink weakly, so the fake never keeps the receiver alive. The outcome is looked up by
  // key alone, so modifiers do not affect it.
  void bind(const Accelerator& a, std::weak_ptr<ShortcutEvents> sink, std::function<void(BindOutcome)> done) override {
    calls.push_back("bind " + formatAccelerator(a));
    events = std::move(sink);
    if (auto it = outcomes.find(a.key); it != outcomes.end()) {
      done(it->second);
    } else {
      done(BindOutcome::bound);
    }
  }
  void unbind() override {
    calls.push_back("unbind");
    events.reset();
  }

  std::optional<bool> answerProbeAt = true;  // No value: the answer waits for the test.
  std::function<void(bool)> pendingProbe;
  std::map<std::string, BindOutcome> outcomes;  // By key; bound when not listed.
  // Sink of the latest bind; tests lock it to deliver presses and releases as the mechanism would.
  std::weak_ptr<ShortcutEvents> events;
  std::vector<std::string> calls;
  int probes = 0;
};

class GlobalShortcutTest : public ::testing::Test {
 protected:
  // Without the portal, nullptr is passed in its place, which is how ChoiceCase models a platform
  // with no portal adapter.
  std::shared_ptr<GlobalShortcut> make(bool withPortal = true) {
    return std::make_shared<GlobalShortcut>(
        GlobalShortcut::Parts{scheduler, withPortal ? portal : nullptr, x11, actions, status});
  }

  VirtualScheduler scheduler;
  std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>(scheduler);
  std::shared_ptr<FakeBackend> portal = std::make_shared<FakeBackend>();
  std::shared_ptr<FakeBackend> x11 = std::make_shared<FakeBackend>();
  // Shared by every component a test makes, so a later make() publishes into the same value.
  Published<ShortcutStatus> status{ShortcutStatus::off};
  const Accelerator ctrlAltSpace{MODIFIER_CONTROL | MODIFIER_ALT, "space"};
  const Accelerator superK{MODIFIER_SUPER, "k"};
};

struct ChoiceCase {
  const char* name;
  std::optional<bool> portal;  // No value: this platform has no portal adapter.
  bool x11;
  const char* chosen;  // "portal", "x11" or "" for none.
  // The status expected once start() has finished.
  ShortcutStatus status;
};

class ShortcutChoice : public GlobalShortcutTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ShortcutChoice, ThePortalFirstThenTheKeyGrabElseUnavailable) {
  const auto& c = GetParam();
  // With no adapter the portal fake is never handed over; value_or(false) just gives it a harmless
  // answer.
  portal->answerProbeAt = c.portal.value_or(false);
  x11->answerProbeAt = c.x11;
  auto shortcut = make(c.portal.has_value());
  shortcut->start(ctrlAltSpace);
  const std::vector<std::string> bound{"bind <Control><Alt>space"};
  EXPECT_EQ(portal->calls, std::string(c.chosen) == "portal" ? bound : std::vector<std::string>{});
  EXPECT_EQ(x11->calls, std::string(c.chosen) == "x11" ? bound : std::vector<std::string>{});
  EXPECT_EQ(status.get(), c.status);
  // The grab is not even looked at where the portal serves.
  EXPECT_EQ(x11->probes, std::string(c.chosen) == "portal" ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutChoice,
    ::testing::Values(ChoiceCase{"PortalWins", true, true, "portal", ShortcutStatus::active},
                      ChoiceCase{"NoPortalServiceMeansTheGrab", false, true, "x11", ShortcutStatus::active},
                      ChoiceCase{"NoPortalAdapterMeansTheGrab", std::nullopt, true, "x11", ShortcutStatus::active},
                      ChoiceCase{"WaylandWithoutPortal", false, false, "", ShortcutStatus::unavailable}),
    [](const auto& param) { return std::string(param.param.name); });

// The held-back probe keeps the status pending and binds nothing. A set() made meanwhile replaces
// the wanted combination, so only <Super>k is bound once the answer comes.
TEST_F(GlobalShortcutTest, NothingIsBoundUntilTheMechanismIsKnownAndNoneWantedIsNotUnavailable) {
  portal->answerProbeAt.reset();
  auto shortcut = make();
  shortcut->start(ctrlAltSpace);
  EXPECT_EQ(status.get(), ShortcutStatus::pending);
  shortcut->set(superK);  // Changed while the portal is still being asked.
  ASSERT_TRUE(portal->pendingProbe);
  portal->pendingProbe(false);
  EXPECT_EQ(x11->calls, (std::vector<std::string>{"bind <Super>k"}));
  EXPECT_EQ(status.get(), ShortcutStatus::active);

  // Both mechanisms now refuse, yet starting with no combination reports off rather than
  // unavailable.
  x11->answerProbeAt = false;
  portal->answerProbeAt = false;
  auto none = make();
  none->start(std::nullopt);
  EXPECT_EQ(status.get(), ShortcutStatus::off);  // Nothing asked for, so nothing is missing.
}

// Taken and failed outcomes map to their own statuses. Each new set() unbinds the previous binding
// first, and setting the same combination again makes no call: the list has a single "bind
// <Super>k".
TEST_F(GlobalShortcutTest, ATakenCombinationIsReportedAndAnotherCanBePicked) {
  x11->outcomes["space"] = BindOutcome::taken;
  x11->outcomes["F13"] = BindOutcome::failed;
  auto shortcut = make(false);
  shortcut->start(ctrlAltSpace);
  EXPECT_EQ(status.get(), ShortcutStatus::taken);
  shortcut->set(Accelerator{0, "F13"});
  EXPECT_EQ(status.get(), ShortcutStatus::failed);
  shortcut->set(superK);
  EXPECT_EQ(status.get(), ShortcutStatus::active);
  shortcut->set(superK);  // The same again changes nothing.
  shortcut->set(std::nullopt);
  EXPECT_EQ(status.get(), ShortcutStatus::off);
  EXPECT_EQ(x11->calls, (std::vector<std::string>{"bind <Control><Alt>space", "unbind", "bind F13", "unbind",
                                                  "bind <Super>k", "unbind"}));
}

// While suspended, the binding is released and the status is off. A combination set during that
// time is bound only on resuming.
TEST_F(GlobalShortcutTest, ReadingANewCombinationLetsTheKeysThroughAndBindsItAfter) {
  auto shortcut = make(false);
  shortcut->start(ctrlAltSpace);
  shortcut->setSuspended(true);
  EXPECT_EQ(status.get(), ShortcutStatus::off);
  shortcut->set(superK);
  shortcut->setSuspended(false);
  EXPECT_EQ(x11->calls, (std::vector<std::string>{"bind <Control><Alt>space", "unbind", "bind <Super>k"}));
  EXPECT_EQ(status.get(), ShortcutStatus::active);
}

// Press at 0 and release at 0.2 make a tap. The press at 0.2 fires its hold at 0.6, and by 0.7 it
// is held. Rebinding then ends the talk at 0.7, because the old binding's release can no longer
// arrive.
TEST_F(GlobalShortcutTest, TheBackendsEventsDriveTheGestureAndAHoldEndsWithTheBinding) {
  auto shortcut = make(false);
  shortcut->start(ctrlAltSpace);
  auto events = x11->events.lock();
  ASSERT_TRUE(events);
  events->shortcutPressed(10);
  scheduler.advanceBy(0.2);
  events->shortcutReleased(20);
  events->shortcutPressed(30);
  scheduler.advanceBy(0.5);
  EXPECT_TRUE(shortcut->isHoldingToTalk());
  // A new combination while the old one is held: its release will never come.
  shortcut->set(superK);
  EXPECT_EQ(actions->log, (std::vector<std::string>{"capsule@0.200 t20", "talk@0.600", "stop@0.700"}));
  // Drops the test's own strong reference to the sink before the component is destroyed.
  events.reset();
  shortcut.reset();
  // Destroying the component gives the binding back.
  EXPECT_EQ(x11->calls.back(), "unbind");  // Given back at exit.
}

}  // namespace
}  // namespace viri
