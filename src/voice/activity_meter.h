// Follows the speech output five times a second: the mascot is "speaking" while the
// synthesiser speaks, and idle again when it stops, unless the web app's own voice is
// being followed: that playback owns the speaking state until it ends.
//
// Threading: main thread only. Lifetime: owned by the store; its timer is a member
// and stops with it. The synthesiser may be absent (no speech on this machine).
#pragma once

#include <functional>
#include <memory>

#include "core/observable.h"
#include "core/scheduler.h"
#include "mascot/mascot_types.h"
#include "voice/speech_synthesizer.h"

namespace viri {

class ActivityMeter {
 public:
  // afterTick runs at the end of every tick. While the mascot sleeps and nothing
  // speaks, nobody sees the state the meter keeps, so it ticks every RESTING_INTERVAL
  // instead, and five times a second again from the moment the mascot wakes.
  ActivityMeter(Scheduler& scheduler, std::shared_ptr<SpeechSynthesizer> synthesizer,
                Published<MascotActivityState>& activityState, Published<bool>& mascotAwake,
                std::function<bool()> speakingHeldElsewhere, std::function<void()> afterTick)
      : scheduler_(scheduler),
        synthesizer_(std::move(synthesizer)),
        activityState_(activityState),
        mascotAwake_(mascotAwake),
        speakingHeldElsewhere_(std::move(speakingHeldElsewhere)),
        afterTick_(std::move(afterTick)) {
    arm(INTERVAL);
    awakeSubscription_ = mascotAwake_.observe([this](bool awake) {
      if (awake && interval_ != INTERVAL) arm(INTERVAL);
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
    const bool resting = !mascotAwake_.get() && !speaking && activityState_.get() != MascotActivityState::speaking;
    if (const double wanted = resting ? RESTING_INTERVAL : INTERVAL; wanted != interval_) arm(wanted);
    if (afterTick_) afterTick_();
  }

  Scheduler& scheduler_;
  std::shared_ptr<SpeechSynthesizer> synthesizer_;
  Published<MascotActivityState>& activityState_;
  Published<bool>& mascotAwake_;
  std::function<bool()> speakingHeldElsewhere_;
  std::function<void()> afterTick_;
  double interval_ = 0;
  TaskHandle timer_;
  Subscription awakeSubscription_;
};

}  // namespace viri
