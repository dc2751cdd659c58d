// Follows the speech output five times a second while anything speaks: the mascot is
// "speaking" while the synthesiser speaks, and idle again when it stops, unless the
// web app's own voice is being followed: that playback owns the speaking state until
// it ends. Speech only starts through the speech output, which puts the mascot in
// its speaking state first.
//
// Threading: main thread only. Lifetime: owned by the store; its timer is a member
// and stops with it. The synthesiser may be absent (no speech on this machine).
#pragma once

#include <functional>
#include <memory>

#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "voice/speech_synthesizer.h"

namespace viri {

class ActivityMeter {
 public:
  // afterTick runs at the end of every tick. While nothing speaks and mayTickSlowly()
  // says that nothing else needs the ticks soon (the mascot sleeps, or the web
  // session already rests), the meter ticks every RESTING_INTERVAL instead, and five
  // times a second again from the moment the mascot is put in its speaking state.
  ActivityMeter(Scheduler& scheduler, std::shared_ptr<SpeechSynthesizer> synthesizer,
                Published<MascotActivityState>& activityState, std::function<bool()> speakingHeldElsewhere,
                std::function<void()> afterTick, std::function<bool()> mayTickSlowly = {})
      : scheduler_(scheduler),
        synthesizer_(std::move(synthesizer)),
        activityState_(activityState),
        speakingHeldElsewhere_(std::move(speakingHeldElsewhere)),
        afterTick_(std::move(afterTick)),
        mayTickSlowly_(std::move(mayTickSlowly)) {
    arm(INTERVAL);
    stateSubscription_ = activityState_.observe([this](MascotActivityState state) {
      if (state == MascotActivityState::speaking && interval_ != INTERVAL) arm(INTERVAL);
    });
  }
  ActivityMeter(const ActivityMeter&) = delete;
  ActivityMeter& operator=(const ActivityMeter&) = delete;

  static constexpr double INTERVAL = 0.2;
  static constexpr double TOLERANCE = 0.1;
  static constexpr double RESTING_INTERVAL = 2.0;

 private:
  void arm(double interval) {
    interval_ = interval;
    timer_ = scheduler_.every(interval, TOLERANCE, [this] { tick(); });
  }

  void tick() {
    const bool speaking = synthesizer_ && synthesizer_->isSpeaking();
    if (speaking && activityState_.get() != MascotActivityState::speaking) {
      activityState_.set(MascotActivityState::speaking);
    } else if (!speaking && activityState_.get() == MascotActivityState::speaking &&
               !(speakingHeldElsewhere_ && speakingHeldElsewhere_())) {
      activityState_.set(MascotActivityState::idle);
    }
    const bool resting =
        !speaking && activityState_.get() != MascotActivityState::speaking && mayTickSlowly_ && mayTickSlowly_();
    if (const double wanted = resting ? RESTING_INTERVAL : INTERVAL; wanted != interval_) arm(wanted);
    if (afterTick_) afterTick_();
  }

  Scheduler& scheduler_;
  std::shared_ptr<SpeechSynthesizer> synthesizer_;
  Published<MascotActivityState>& activityState_;
  std::function<bool()> speakingHeldElsewhere_;
  std::function<void()> afterTick_;
  std::function<bool()> mayTickSlowly_;
  double interval_ = 0;
  TaskHandle timer_;
  Subscription stateSubscription_;
};

}  // namespace viri
