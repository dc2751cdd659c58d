// Races a view's script evaluations against a time-out. A page stuck in a script
// loop never answers an evaluation, and cancelling it does not help; the caller gets
// a time-out error in time instead, and whichever of the answer and the time-out
// comes second is dropped. An evaluation left unanswered for a while also asks its
// view, once, to make the engine check whether the page process still answers.
//
// Threading: main thread only; timers run on the given Scheduler.
// Lifetimes: an evaluation counts as pending from race() until it is answered or
// times out, whichever comes first. The function race() returns belongs to the
// engine's callback and may outlive this object: called late, it does nothing but
// free its share. A time-out still reaches its caller after this object is gone,
// since the engine may keep a hung evaluation beyond its view.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/scheduler.h"
#include "websession/web_engine.h"

namespace viri {

class ScriptTimeouts {
 public:
  ScriptTimeouts(std::shared_ptr<Scheduler> scheduler, double timeoutSeconds);
  ScriptTimeouts(const ScriptTimeouts&) = delete;
  ScriptTimeouts& operator=(const ScriptTimeouts&) = delete;
  ~ScriptTimeouts() = default;

  // Starts the race for one evaluation. Hand the engine's answer to the returned
  // function; done then runs exactly once, with the answer or with the time-out.
  // unanswered runs if the engine has not answered after a few seconds.
  std::function<void(ScriptResult)> race(std::function<void(ScriptResult)> done, std::function<void()> unanswered);

  // Evaluations that have neither been answered nor timed out.
  [[nodiscard]] std::size_t pendingCount() const { return state_->pending.size(); }

 private:
  struct Race;
  struct State {
    std::shared_ptr<Scheduler> scheduler;
    double timeoutSeconds = 0.0;
    std::vector<std::shared_ptr<Race>> pending;
  };

  // Timers and answers hold it weakly, so that nothing they do reaches this object
  // once it is gone.
  std::shared_ptr<State> state_;
};

}  // namespace viri
