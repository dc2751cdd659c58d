/*
 * Turns pointer events on the panel into gestures, with one press tracked at a time. leftDown
 * records where the pointer and the panel were and starts the hold timer. leftDragged past the
 * threshold cancels the timer and moves the panel. leftUp ends the press as a hold, a saved drag
 * or a tap. The returned fate tells the caller whether the event still reaches the panel's
 * widgets.
 */
#include "app/panel_gestures.h"

#include <cmath>

namespace viri {

PanelGestures::PanelGestures(Scheduler& scheduler, std::weak_ptr<PanelGesturePorts> ports)
    : scheduler_(scheduler), ports_(std::move(ports)) {}

EventFate PanelGestures::handle(const PointerEvent& event) {
  auto ports = ports_.lock();
  if (!ports) return EventFate::passOn;

  const bool menuClick = event.kind == PointerKind::rightDown || (event.kind == PointerKind::leftDown && event.control);
  // When the menu opens, no press is recorded, so the later leftUp passes on without counting as a
  // tap.
  if (menuClick && ports->openContextMenu()) return EventFate::swallow;

  // No tap, drag or hold starts in the capsule's strip; a press that started above
  // it is still followed there, so that its release always ends it.
  const bool pressInProgress = dragStartMouseLocation_.has_value();
  if (!pressInProgress && ports->showCommandCapsule() && event.heightAboveBottom < CAPSULE_STRIP_HEIGHT) {
    return EventFate::passOn;
  }

  switch (event.kind) {
    case PointerKind::leftDragged: {
      if (!dragStartMouseLocation_ || !dragStartPanelOrigin_) return EventFate::passOn;
      if (isHoldingToTalk_) return EventFate::swallow;
      const double dx = event.screen.x - dragStartMouseLocation_->x;
      const double dy = event.screen.y - dragStartMouseLocation_->y;
      // Movement up to 3 points is swallowed without moving the panel. For example, dx 2, dy 2
      // gives about 2.83 and is ignored, while dx 3, dy 1 gives about 3.16 and starts the drag.
      if (std::hypot(dx, dy) <= DRAG_THRESHOLD) return EventFate::swallow;
      holdTimer_.cancel();
      isDraggingPanel_ = true;
      // Each drag event places the panel from the origin at press time, offset by the pointer's
      // total travel, not by the last step.
      ports->movePanel({dragStartPanelOrigin_->x + dx, dragStartPanelOrigin_->y + dy});
      return EventFate::swallow;
    }
    case PointerKind::leftDown:
      dragStartMouseLocation_ = event.screen;
      dragStartPanelOrigin_ = ports->panelOrigin();
      isDraggingPanel_ = false;
      holdTimer_ = scheduler_.after(HOLD_TO_TALK_SECONDS, [this] { holdTimerFired(); });
      return EventFate::passOn;
    case PointerKind::leftUp: {
      holdTimer_.cancel();
      // A release without a press here (the press opened the menu, or began in
      // the capsule) is not a tap.
      if (!pressInProgress) return EventFate::passOn;
      if (isHoldingToTalk_) {
        isHoldingToTalk_ = false;
        dragStartMouseLocation_.reset();
        dragStartPanelOrigin_.reset();
        ports->stopPushToTalk();
        return EventFate::swallow;
      }
      const bool wasDragging = isDraggingPanel_;
      dragStartMouseLocation_.reset();
      dragStartPanelOrigin_.reset();
      isDraggingPanel_ = false;
      if (wasDragging) {
        ports->savePanelPosition(ports->panelOrigin());
      } else {
        ports->onMascotTap();
      }
      // Releases after a tap or a drag still pass on, unlike the release after a hold, which is
      // swallowed.
      return EventFate::passOn;
    }
    case PointerKind::rightDown:
    case PointerKind::other:
      break;
  }
  return EventFate::passOn;
}

void PanelGestures::holdTimerFired() {
  auto ports = ports_.lock();
  // The guard also covers a timer that fires after a drag began or after the press ended.
  if (!ports || isDraggingPanel_ || !dragStartMouseLocation_) return;
  isHoldingToTalk_ = true;
  ports->startPushToTalk();
}

}  // namespace viri
