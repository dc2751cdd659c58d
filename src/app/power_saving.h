// Power saving: whether the mascot is awake (it sleeps while nobody can see it or
// nobody is there), and resting the hidden web session after 30 quiet seconds until
// something needs the page again.
//
// Threading: main thread only. Lifetime: MascotAwakeWatch is owned by the application
// delegate and WebSessionRest by the store; their timers and subscriptions are members
// and stop with them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/panel_geometry.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "websession/web_engine.h"

namespace viri {

struct AwakeFlags {
  bool mascotOccluded = false;
  bool screensAsleep = false;
  bool sessionLocked = false;
  bool userAway = false;
};

// Whether the rectangles together cover every point of the target.
bool fullyCovered(const ScreenRect& target, const std::vector<ScreenRect>& covers);

// Awake unless hidden, the displays sleep or the session is locked; an away user
// sends only an idle mascot to sleep.
bool mascotShouldBeAwake(const AwakeFlags& flags, MascotActivityState state);

// What the desktop tells about the people in front of it. Where a desktop offers a
// signal, its flag follows it; where it offers none, the flag stays false.
class DesktopSignals {
 public:
  virtual ~DesktopSignals() = default;
  // `changed` runs on the main thread after any of the three flags below changed.
  virtual void watch(std::function<void()> changed) = 0;
  [[nodiscard]] virtual bool panelOccluded() const = 0;
  [[nodiscard]] virtual bool screensAsleep() const = 0;
  [[nodiscard]] virtual bool sessionLocked() const = 0;
  // Seconds since the last input event of the session; none where it cannot be read.
  // The answer may come later: `answer` runs on the main thread.
  virtual void readIdleSeconds(std::function<void(std::optional<double>)> answer) = 0;
};

class MascotAwakeWatch : public std::enable_shared_from_this<MascotAwakeWatch> {
 public:
  struct Parts {
    Scheduler& scheduler;
    Published<bool>& mascotAwake;
    Published<MascotActivityState>& activityState;
    std::shared_ptr<DesktopSignals> signals;
  };
  explicit MascotAwakeWatch(Parts parts);
  // Installs the observers and the idle poll, then evaluates the rule once.
  void start();
  void refresh();
  [[nodiscard]] const AwakeFlags& flags() const { return flags_; }

  static constexpr double AWAY_AFTER = 120.0;
  static constexpr double IDLE_POLL = 2.0;
  static constexpr double IDLE_POLL_TOLERANCE = 1.0;

 private:
  void pollIdle();

  Scheduler& scheduler_;
  Published<bool>& mascotAwake_;
  Published<MascotActivityState>& activityState_;
  std::shared_ptr<DesktopSignals> signals_;
  AwakeFlags flags_;
  TaskHandle awayTimer_;
  Subscription activitySubscription_;
  std::optional<MascotActivityState> lastState_;
};

// The rest rule. `quiet` says whether nothing uses the page now (idle mascot, no
// capsule, no answer poll, no page loading, no speech, the view in its hidden host).
class WebSessionRest {
 public:
  struct Parts {
    Scheduler& scheduler;
    HiddenHostWindow& hostWindow;
    std::function<bool()> quiet;
  };
  explicit WebSessionRest(Parts parts);

  // Called on every meter tick.
  void restIfIdle();
  // Called before anything uses the page.
  void wake();
  // The view went back into its hidden host: that counts as activity, but does not wake.
  void noteActivity() { lastWebActivity_ = scheduler_.now(); }
  [[nodiscard]] bool asleep() const { return asleep_; }

  static constexpr double REST_AFTER = 30.0;

 private:
  Scheduler& scheduler_;
  HiddenHostWindow& hostWindow_;
  std::function<bool()> quiet_;
  bool asleep_ = false;
  double lastWebActivity_;
};

}  // namespace viri
