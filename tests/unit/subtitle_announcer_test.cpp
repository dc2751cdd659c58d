/*
 * Tests SubtitleAnnouncer, which reports a subtitle once it has stayed unchanged for
 * SETTLE_SECONDS and reports nothing while held. Each parameterised case replays timed steps on a
 * VirtualScheduler and compares the (time, text) pairs heard against a fixed list. The store test
 * at the end checks that push-to-talk holds the announcer, so words heard while the user talks are
 * not read out.
 */
#include "conversation/subtitle_announcer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/virtual_scheduler.h"
#include "store_fixture.h"

namespace viri {
namespace {

// One thing that happens to the bubble at a moment: a text (or none) is published,
// or the hold starts or ends.
struct Step {
  // An absolute time on the scheduler. Steps must come in rising order, because the loop advances
  // by `at` minus now.
  double at;
  enum Kind { show, hide, hold, release } kind;
  std::string text;
};

struct AnnouncerCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::pair<double, std::string>> heard;  // When, and what.
};

// Gives gtest each case's name to print in place of a byte dump of the struct.
void PrintTo(const AnnouncerCase& c, std::ostream* os) {
  *os << c.name;
}

class SubtitleAnnouncerTest : public testing::TestWithParam<AnnouncerCase> {};

TEST_P(SubtitleAnnouncerTest, AnnouncesEachSettledSubtitleOnce) {
  VirtualScheduler scheduler;
  std::vector<std::pair<double, std::string>> heard;
  // The callback records the scheduler time of each announcement, so the cases can check when a
  // text settled and not only whether it did.
  SubtitleAnnouncer announcer(scheduler, [&](const std::string& text) { heard.emplace_back(scheduler.now(), text); });
  for (const Step& step : GetParam().steps) {
    scheduler.advanceBy(step.at - scheduler.now());
    switch (step.kind) {
      case Step::show:
        announcer.subtitleChanged(step.text);
        break;
      case Step::hide:
        announcer.subtitleChanged(std::nullopt);
        break;
      case Step::hold:
        announcer.hold(true);
        break;
      case Step::release:
        announcer.hold(false);
        break;
    }
  }
  // 60 s lets every pending settle timer fire. Because the comparison is exact, both a missing and
  // an extra announcement fail.
  scheduler.advanceBy(60);
  EXPECT_EQ(heard, GetParam().heard);
}

// S keeps the expected times readable, e.g. 0.9 + S for a text last changed at 0.9 s.
constexpr double S = SubtitleAnnouncer::SETTLE_SECONDS;

// In the first case the final text arrives at 4.0 while held. Release at 5.0 starts the settle
// time, and re-showing the same text at 5.1 does not restart it, so it is heard once at 5.0 + S.
INSTANTIATE_TEST_SUITE_P(
    Rule, SubtitleAnnouncerTest,
    testing::Values(AnnouncerCase{"StreamedAnswerIsHeardOnceWhenComplete",
                                  {{0, Step::show, "Thinking…"},
                                   {0.2, Step::hold, ""},
                                   {0.45, Step::show, "The"},
                                   {0.9, Step::show, "The answer"},
                                   // The page pauses mid-answer for longer than the settle time.
                                   {4.0, Step::show, "The answer is 42."},
                                   {5.0, Step::release, ""},
                                   {5.1, Step::show, "The answer is 42."}},
                                  {{5.0 + S, "The answer is 42."}}},
                    AnnouncerCase{"UnheldStreamingSettlesOnItsLastText",
                                  {{0, Step::show, "A"}, {0.45, Step::show, "A b"}, {0.9, Step::show, "A b c"}},
                                  {{0.9 + S, "A b c"}}},
                    AnnouncerCase{"TwoAnswersAreTwoAnnouncements",
                                  {{0, Step::show, "First answer"}, {5, Step::show, "Second answer"}},
                                  {{S, "First answer"}, {5 + S, "Second answer"}}},
                    AnnouncerCase{"TheSameTextAgainIsNotNew",
                                  {{0, Step::show, "Same"}, {0.5, Step::show, "Same"}, {3, Step::show, "Same"}},
                                  {{S, "Same"}}},
                    AnnouncerCase{"HoldingWithoutChangeRepeatsNothing",
                                  {{0, Step::show, "Said"}, {2, Step::hold, ""}, {3, Step::release, ""}},
                                  {{S, "Said"}}},
                    AnnouncerCase{"ReplacedOrHiddenBeforeSettlingIsNeverHeard",
                                  {{0, Step::show, "Brief"},
                                   {0.5, Step::show, "Replacement"},
                                   {0.9, Step::hide, ""},
                                   {3, Step::show, "  "},
                                   {3.5, Step::show, ""}},
                                  {}},
                    AnnouncerCase{"AnEmptyBubbleMakesTheSameTextNewAgain",
                                  {{0, Step::show, "Hello"}, {2, Step::hide, ""}, {3, Step::show, "Hello"}},
                                  {{S, "Hello"}, {3 + S, "Hello"}}},
                    AnnouncerCase{"AFlickerThatNeverSettledDoesNotRepeatTheLastOne",
                                  {{0, Step::show, "A"}, {2, Step::show, "B"}, {2.5, Step::show, "A"}},
                                  {{S, "A"}}},
                    AnnouncerCase{"NothingIsHeardWhileHeld",
                                  {{0, Step::hold, ""}, {0.1, Step::show, "Words so far"}, {30, Step::hide, ""}},
                                  {}}),
    [](const testing::TestParamInfo<AnnouncerCase>& param) { return param.param.name; });

// The store feeds its subtitle to the rule and holds it while the user talks:
// the words heard so far are not read out over the microphone.
class StoreAnnouncements : public test::StoreFixture {};

// Push-to-talk holds the announcer. The subtitle changes at 2 s, and after 7 s nothing has been
// heard. Once the user stops, the final text is heard after SETTLE_SECONDS. The 30 s duration
// keeps the bubble from hiding in between.
TEST_F(StoreAnnouncements, TheSettledSubtitleIsAnnouncedOnceTheUserStopsTalking) {
  startAndSettle();
  std::vector<std::string> heard;
  // The handle returned by connect is kept in a variable for the whole test.
  auto listening = store->subtitleAnnounced.connect([&](const std::string& text) { heard.push_back(text); });
  store->isPushToTalk.set(true);
  store->showTransientSubtitle("🎤 what is the", 30);
  scheduler->advanceBy(2);
  store->subtitle.set("🎤 what is the weather");
  scheduler->advanceBy(5);
  EXPECT_TRUE(heard.empty());
  store->isPushToTalk.set(false);
  scheduler->advanceBy(SubtitleAnnouncer::SETTLE_SECONDS);
  EXPECT_EQ(heard, std::vector<std::string>{"🎤 what is the weather"});
}

}  // namespace
}  // namespace viri
