#include "conversation/subtitle_announcer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/virtual_scheduler.h"

namespace viri {
namespace {

// One thing that happens to the bubble at a moment: a text (or none) is published,
// or the hold starts or ends.
struct Step {
  double at;
  enum Kind { show, hide, hold, release } kind;
  std::string text;
};

struct AnnouncerCase {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::pair<double, std::string>> heard;  // When, and what.
};

void PrintTo(const AnnouncerCase& c, std::ostream* os) {
  *os << c.name;
}

class SubtitleAnnouncerTest : public testing::TestWithParam<AnnouncerCase> {};

TEST_P(SubtitleAnnouncerTest, AnnouncesEachSettledSubtitleOnce) {
  VirtualScheduler scheduler;
  std::vector<std::pair<double, std::string>> heard;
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
  scheduler.advanceBy(60);
  EXPECT_EQ(heard, GetParam().heard);
}

constexpr double S = SubtitleAnnouncer::SETTLE_SECONDS;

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

}  // namespace
}  // namespace viri
