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
  // afterTick runs at the end of every tick.
  ActivityMeter(Scheduler& scheduler, std::shared_ptr<SpeechSynthesizer> synthesizer,
                Published<MascotActivityState>& activityState, std::function<bool()> speakingHeldElsewhere,
                std::function<void()> afterTick)
      : synthesizer_(std::move(synthesizer)),
        activityState_(activityState),
        speakingHeldElsewhere_(std::move(speakingHeldElsewhere)),
        afterTick_(std::move(afterTick)) {
    timer_ = scheduler.every(INTERVAL, TOLERANCE, [this] { tick(); });
  }
  ActivityMeter(const ActivityMeter&) = delete;
  ActivityMeter& operator=(const ActivityMeter&) = delete;

 private:
  static constexpr double INTERVAL = 0.2;
  static constexpr double TOLERANCE = 0.1;

  void tick() {
    const bool speaking = synthesizer_ && synthesizer_->isSpeaking();
    if (speaking && activityState_.get() != MascotActivityState::speaking) {
      activityState_.set(MascotActivityState::speaking);
    } else if (!speaking && activityState_.get() == MascotActivityState::speaking &&
               !(speakingHeldElsewhere_ && speakingHeldElsewhere_())) {
      activityState_.set(MascotActivityState::idle);
    }
    if (afterTick_) afterTick_();
  }

  std::shared_ptr<SpeechSynthesizer> synthesizer_;
  Published<MascotActivityState>& activityState_;
  std::function<bool()> speakingHeldElsewhere_;
  std::function<void()> afterTick_;
  TaskHandle timer_;
};

}  // namespace viri
