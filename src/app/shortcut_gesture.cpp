/*
 * Turns the shortcut's press and release into a tap or a hold. A press starts the hold timer; if
 * the timer fires while the key is still down, push-to-talk starts. A release before that opens
 * the capsule, and a release after it stops push-to-talk. The ports are held weakly: once they are
 * gone, events change only this object's own state.
 */
#include "app/shortcut_gesture.h"

#include <utility>

#include "app/panel_gestures.h"

namespace viri {

ShortcutGesture::ShortcutGesture(Scheduler& scheduler, std::weak_ptr<ShortcutGesturePorts> ports)
    : scheduler_(scheduler), ports_(std::move(ports)) {}

void ShortcutGesture::pressed(std::uint32_t /*eventTime*/) {
  if (down_) return;  // The keyboard's repeat of a held key.
  down_ = true;
  holdTimer_ = scheduler_.after(HOLD_TO_TALK_SECONDS, [this] { holdTimerFired(); });
}

void ShortcutGesture::released(std::uint32_t eventTime) {
  if (!down_) return;
  down_ = false;
  holdTimer_.cancel();
  auto ports = ports_.lock();
  // std::exchange clears holding_ and returns its old value, so a release after a hold stops
  // talking and does not also open the capsule.
  if (std::exchange(holding_, false)) {
    if (ports) ports->stopPushToTalk();
    return;
  }
  if (ports) ports->openCommandCapsule(eventTime);
}

void ShortcutGesture::cancel() {
  holdTimer_.cancel();
  down_ = false;
  if (std::exchange(holding_, false)) {
    if (auto ports = ports_.lock()) ports->stopPushToTalk();
  }
}

void ShortcutGesture::holdTimerFired() {
  auto ports = ports_.lock();
  // A release or cancel that races the timer leaves down_ false, and the hold is then ignored.
  if (!ports || !down_) return;
  holding_ = true;
  ports->startPushToTalk();
}

}  // namespace viri
