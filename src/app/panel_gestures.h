// The pointer gestures on the mascot panel, seen before the panel's own widgets: a
// short click is a tap, a press held still for 0.4 s is push-to-talk until release,
// a press that travels more than 3 points drags the panel (and the new place is
// saved on release), and a right click or Control-click opens the context menu.
// With the command capsule open, presses in its strip at the bottom of the panel
// are left to the capsule.
//
// Threading: main thread only. Lifetime: owned by the application delegate; the
// hold timer is a member and stops with it.
#pragma once

#include <memory>
#include <optional>

#include "app/panel_geometry.h"
#include "core/scheduler.h"

namespace viri {

// Height of the strip at the bottom of the panel that belongs to the capsule.
inline constexpr double CAPSULE_STRIP_HEIGHT = 52;
inline constexpr double DRAG_THRESHOLD = 3.0;
inline constexpr double HOLD_TO_TALK_SECONDS = 0.4;

class PanelGesturePorts {
 public:
  virtual ~PanelGesturePorts() = default;
  // The panel's bottom-left corner in screen coordinates (origin bottom left, y up).
  [[nodiscard]] virtual ScreenPoint panelOrigin() const = 0;
  virtual void movePanel(ScreenPoint origin) = 0;
  [[nodiscard]] virtual bool showCommandCapsule() const = 0;
  // False when the menu cannot be shown (then the event goes on as a press would).
  virtual bool openContextMenu() = 0;
  virtual void onMascotTap() = 0;
  virtual void startPushToTalk() = 0;
  virtual void stopPushToTalk() = 0;
  // Stores the panel's place in the configuration and saves it.
  virtual void savePanelPosition(ScreenPoint origin) = 0;
};

enum class PointerKind { leftDown, leftUp, leftDragged, rightDown, other };

struct PointerEvent {
  PointerKind kind = PointerKind::other;
  ScreenPoint screen;             // The pointer in screen coordinates.
  double heightAboveBottom = 0;   // The pointer's distance from the panel's bottom edge.
  bool control = false;           // The Control key is held.
};

enum class EventFate { passOn, swallow };

class PanelGestures {
 public:
  PanelGestures(Scheduler& scheduler, std::weak_ptr<PanelGesturePorts> ports);

  EventFate handle(const PointerEvent& event);

  [[nodiscard]] bool isDraggingPanel() const { return isDraggingPanel_; }
  [[nodiscard]] bool isHoldingToTalk() const { return isHoldingToTalk_; }

 private:
  void holdTimerFired();

  Scheduler& scheduler_;
  std::weak_ptr<PanelGesturePorts> ports_;
  std::optional<ScreenPoint> dragStartMouseLocation_;
  std::optional<ScreenPoint> dragStartPanelOrigin_;
  bool isDraggingPanel_ = false;
  bool isHoldingToTalk_ = false;
  TaskHandle holdTimer_;
};

}  // namespace viri
