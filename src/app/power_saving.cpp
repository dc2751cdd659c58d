/*
 * Decides when the mascot may animate and when the hidden web session may rest. fullyCovered()
 * subtracts covering rectangles from a target. mascotShouldBeAwake() combines the flags.
 * MascotAwakeWatch keeps those flags from desktop signals, an idle poll and the activity state,
 * and publishes the result only when it changes. WebSessionRest orders the web host window out
 * after a quiet spell and back in on wake.
 */
#include "app/power_saving.h"

#include <algorithm>

namespace viri {

bool fullyCovered(const ScreenRect& target, const std::vector<ScreenRect>& covers) {
  // An empty target never counts as covered.
  if (target.width <= 0 || target.height <= 0) return false;
  // What is still visible, as disjoint rectangles; each cover cuts up to four pieces
  // out of every rectangle it overlaps.
  std::vector<ScreenRect> visible{target};
  for (const auto& c : covers) {
    if (c.width <= 0 || c.height <= 0) continue;
    std::vector<ScreenRect> next;
    for (const auto& r : visible) {
      const double left = std::max(r.x, c.x), right = std::min(r.x + r.width, c.x + c.width);
      const double top = std::max(r.y, c.y), bottom = std::min(r.y + r.height, c.y + c.height);
      // A cover that misses this piece leaves it whole; because the test uses >=, edges that only
      // touch count as a miss.
      if (left >= right || top >= bottom) {
        next.push_back(r);
        continue;
      }
      // The top and bottom pieces span the piece's full width, and the side pieces only the
      // overlap's height, so no two overlap. For example, a 10×10 square at 0,0 cut by a 2×2 cover
      // at 4,4 leaves y 0–4 and 6–10 strips plus x 0–4 and 6–10 pieces for y 4–6.
      if (r.y < top) next.push_back({r.x, r.y, r.width, top - r.y});
      if (bottom < r.y + r.height) next.push_back({r.x, bottom, r.width, r.y + r.height - bottom});
      if (r.x < left) next.push_back({r.x, top, left - r.x, bottom - top});
      if (right < r.x + r.width) next.push_back({right, top, r.x + r.width - right, bottom - top});
    }
    visible = std::move(next);
    // Stops early once nothing is visible.
    if (visible.empty()) return true;
  }
  return visible.empty();
}

bool mascotShouldBeAwake(const AwakeFlags& flags, MascotActivityState state) {
  // Being away puts the mascot to sleep only while it is idle; each of the other three flags puts
  // it to sleep on its own.
  return !flags.mascotOccluded && !flags.screensAsleep && !flags.sessionLocked &&
         (!flags.userAway || state != MascotActivityState::idle);
}

MascotAwakeWatch::MascotAwakeWatch(Parts parts)
    : scheduler_(parts.scheduler),
      mascotAwake_(parts.mascotAwake),
      activityState_(parts.activityState),
      signals_(std::move(parts.signals)) {}

void MascotAwakeWatch::start() {
  std::weak_ptr<MascotAwakeWatch> weak = weak_from_this();
  if (signals_) {
    signals_->watch([weak] {
      if (auto self = weak.lock()) self->refresh();
    });
  }
  awayTimer_ = scheduler_.every(IDLE_POLL, IDLE_POLL_TOLERANCE, [weak] {
    if (auto self = weak.lock()) self->pollIdle();
  });
  lastState_ = activityState_.get();
  // Observers hear a new value before it takes effect: evaluate after it has.
  activitySubscription_ = activityState_.observe([this, weak](const MascotActivityState& state) {
    if (state == lastState_) return;
    lastState_ = state;
    scheduler_.post([weak] {
      if (auto self = weak.lock()) self->refresh();
    });
  });
  refresh();
}

void MascotAwakeWatch::pollIdle() {
  if (!signals_) return;
  std::weak_ptr<MascotAwakeWatch> weak = weak_from_this();
  signals_->readIdleSeconds([weak](std::optional<double> seconds) {
    auto self = weak.lock();
    if (!self) return;
    // An unknown idle time counts as present.
    const bool away = seconds && *seconds > AWAY_AFTER;
    if (away != self->flags_.userAway) {
      self->flags_.userAway = away;
      self->refresh();
    }
  });
}

void MascotAwakeWatch::refresh() {
  if (signals_) {
    flags_.mascotOccluded = signals_->panelOccluded();
    flags_.screensAsleep = signals_->screensAsleep();
    flags_.sessionLocked = signals_->sessionLocked();
  }
  const bool awake = mascotShouldBeAwake(flags_, activityState_.get());
  if (awake != mascotAwake_.get()) mascotAwake_.set(awake);
}

WebSessionRest::WebSessionRest(Parts parts)
    : scheduler_(parts.scheduler),
      hostWindow_(parts.hostWindow),
      quiet_(std::move(parts.quiet)),
      lastWebActivity_(scheduler_.now()) {}

void WebSessionRest::restIfIdle() {
  // Without a quiet test, the session never counts as quiet and never rests. Any check that is not
  // quiet restarts the idle clock.
  if (!quiet_ || !quiet_()) {
    lastWebActivity_ = scheduler_.now();
    return;
  }
  if (asleep_) return;
  // Rest begins on the first quiet check more than REST_AFTER after the last activity. Quiet
  // checks while asleep leave the clock alone.
  if (scheduler_.now() - lastWebActivity_ > REST_AFTER) {
    asleep_ = true;
    hostWindow_.orderOut();
  }
}

void WebSessionRest::wake() {
  lastWebActivity_ = scheduler_.now();
  if (!asleep_) return;
  asleep_ = false;
  hostWindow_.orderBack();
}

}  // namespace viri
