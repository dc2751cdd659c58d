// The global shortcut's presses: a tap opens the command capsule with the keyboard
// in its text field, a press held for 0.4 s (the mouse hold's time) is push-to-talk
// until the key is released. The keyboard repeats a held key as further presses
// without releases; those change nothing.
//
// Threading: main thread only. Lifetime: owned by the global shortcut component;
// the hold timer is a member and stops with it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/scheduler.h"

namespace viri {

class ShortcutGesturePorts {
 public:
  virtual ~ShortcutGesturePorts() = default;
  // Opens the capsule if it is closed and gives its text field the keyboard.
  // `eventTime` is the key event's time stamp, 0 when unknown, for the window
  // manager's focus rules.
  virtual void openCommandCapsule(std::uint32_t eventTime) = 0;
  virtual void startPushToTalk() = 0;
  virtual void stopPushToTalk() = 0;
};

class ShortcutGesture {
 public:
  ShortcutGesture(Scheduler& scheduler, std::weak_ptr<ShortcutGesturePorts> ports);

  void pressed(std::uint32_t eventTime);
  void released(std::uint32_t eventTime);
  // The shortcut went away while it was down (given up, or the grab was lost): a
  // hold in progress ends as a release would end it.
  void cancel();

  [[nodiscard]] bool isDown() const { return down_; }
  [[nodiscard]] bool isHoldingToTalk() const { return holding_; }

 private:
  void holdTimerFired();

  Scheduler& scheduler_;
  std::weak_ptr<ShortcutGesturePorts> ports_;
  bool down_ = false;
  bool holding_ = false;
  TaskHandle holdTimer_;
};

}  // namespace viri
