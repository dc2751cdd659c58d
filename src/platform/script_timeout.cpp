#include "platform/script_timeout.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace viri {

namespace {

// How long an evaluation may go unanswered before the view is asked to have the
// engine check that the page process still answers.
constexpr double RESPONSIVENESS_NUDGE_SECONDS = 3.0;

}  // namespace

struct ScriptTimeouts::Race {
  std::function<void(ScriptResult)> done;
  TaskHandle timer;
  TaskHandle nudge;

  // Ends the race for whichever side comes first; the other then finds done empty.
  // The race leaves the pending list before done runs, so that done sees the count
  // without itself and may start new evaluations.
  static void finish(const std::shared_ptr<Race>& race, const std::weak_ptr<State>& state, ScriptResult result) {
    auto fn = std::exchange(race->done, nullptr);
    // Either handle may be the one whose task is running now; the scheduler allows
    // a task to cancel its own handle.
    race->timer.cancel();
    race->nudge.cancel();
    if (auto s = state.lock()) std::erase(s->pending, race);
    if (fn) fn(std::move(result));
  }
};

ScriptTimeouts::ScriptTimeouts(std::shared_ptr<Scheduler> scheduler, double timeoutSeconds)
    : state_(std::make_shared<State>(State{std::move(scheduler), timeoutSeconds, {}})) {}

std::function<void(ScriptResult)> ScriptTimeouts::race(std::function<void(ScriptResult)> done,
                                                       std::function<void()> unanswered) {
  auto race = std::make_shared<Race>();
  race->done = std::move(done);
  std::weak_ptr<Race> weakRace = race;
  std::weak_ptr<State> weakState = state_;
  // The timers hold the race weakly: once the answer has come and the engine has let
  // go of it, nothing is left to time out.
  race->timer = state_->scheduler->after(state_->timeoutSeconds, [weakRace, weakState] {
    if (auto r = weakRace.lock()) Race::finish(r, weakState, ScriptResult{std::nullopt, "script evaluation timed out"});
  });
  race->nudge = state_->scheduler->after(std::min(RESPONSIVENESS_NUDGE_SECONDS, state_->timeoutSeconds / 2),
                                         [weakRace, unanswered = std::move(unanswered)] {
                                           if (weakRace.lock() && unanswered) unanswered();
                                         });
  state_->pending.push_back(race);
  return [weakState, race](ScriptResult result) { Race::finish(race, weakState, std::move(result)); };
}

}  // namespace viri
