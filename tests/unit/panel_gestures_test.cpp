/*
 * Tests PanelGestures, which reads pointer events on the mascot panel, reports whether each is
 * passed on or swallowed, and acts through PanelGesturePorts, using a virtual scheduler for its
 * timers. A left press counts as a tap when it is released before 0.4 s. Held that long, it starts
 * push-to-talk until release. Moved beyond 3 points, it drags the panel instead. Right clicks and
 * control clicks open the menu, and presses inside the capsule strip are left to it. FakePanel
 * counts every port call and keeps the origin that drags move.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/panel_gestures.h"
#include "core/virtual_scheduler.h"

namespace viri {
namespace {

class FakePanel final : public PanelGesturePorts {
 public:
  [[nodiscard]] ScreenPoint panelOrigin() const override { return origin; }
  void movePanel(ScreenPoint o) override {
    origin = o;
    ++moves;
  }
  [[nodiscard]] bool showCommandCapsule() const override { return capsule; }
  bool openContextMenu() override {
    ++menus;
    return true;
  }
  void onMascotTap() override { ++taps; }
  void startPushToTalk() override { ++talkStarts; }
  void stopPushToTalk() override { ++talkStops; }
  void savePanelPosition(ScreenPoint o) override { saved.push_back(o); }

  // The starting origin that drag offsets are added to: a press at (1200, 150) dragged to (1210,
  // 154) expects (1106, 40).
  ScreenPoint origin{1096, 36};
  bool capsule = false;
  int moves = 0, menus = 0, taps = 0, talkStarts = 0, talkStops = 0;
  std::vector<ScreenPoint> saved;
};

class PanelGesturesTest : public ::testing::Test {
 protected:
  // above defaults to 150, clear of the capsule strip whose edge the tests put at 52.
  EventFate down(double x, double y, double above = 150, bool control = false) {
    return gestures.handle({PointerKind::leftDown, {x, y}, above, control});
  }
  EventFate drag(double x, double y, double above = 150) {
    return gestures.handle({PointerKind::leftDragged, {x, y}, above});
  }
  EventFate up(double x, double y, double above = 150) { return gestures.handle({PointerKind::leftUp, {x, y}, above}); }

  VirtualScheduler scheduler;
  // Held by a shared pointer so a test can reset it and check that the gestures then do nothing.
  std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
  PanelGestures gestures{scheduler, panel};
};

TEST_F(PanelGesturesTest, AShortClickIsOneTapAndNoTalk) {
  EXPECT_EQ(down(1200, 150), EventFate::passOn);
  // 0.39 s is just short of the 0.4 s hold, so the release counts as a tap.
  scheduler.advanceBy(0.39);
  EXPECT_EQ(up(1200, 150), EventFate::passOn);
  scheduler.advanceBy(1);
  EXPECT_EQ(panel->taps, 1);
  EXPECT_EQ(panel->talkStarts, 0);
}

TEST_F(PanelGesturesTest, AHoldTalksUntilReleaseAndThePanelStaysPut) {
  down(1200, 150);
  scheduler.advanceBy(0.4);
  EXPECT_EQ(panel->talkStarts, 1);
  EXPECT_EQ(drag(1260, 190), EventFate::swallow);
  EXPECT_EQ(panel->moves, 0);
  EXPECT_EQ(up(1260, 190), EventFate::swallow);
  EXPECT_EQ(panel->talkStops, 1);
  EXPECT_EQ(panel->taps, 0);
  EXPECT_FALSE(gestures.isHoldingToTalk());
}

TEST_F(PanelGesturesTest, MovementUpToThreePointsIsStillAPressBeyondItADrag) {
  down(1200, 150);
  EXPECT_EQ(drag(1202, 152), EventFate::swallow);  // About 2.83 points.
  EXPECT_EQ(drag(1203, 150), EventFate::swallow);  // Exactly 3.
  EXPECT_EQ(panel->moves, 0);
  scheduler.advanceBy(0.2);
  EXPECT_EQ(drag(1210, 154), EventFate::swallow);  // The first beyond 3 points moves the panel.
  EXPECT_EQ(panel->origin, (ScreenPoint{1106, 40}));
  // The offset is taken from the press point, not from the last drag: (1150 − 1200, 100 − 150)
  // gives (1046, −14), and a negative origin is kept.
  EXPECT_EQ(drag(1150, 100), EventFate::swallow);  // Absolute from the press point.
  EXPECT_EQ(panel->origin, (ScreenPoint{1046, -14}));
  scheduler.advanceBy(1);
  EXPECT_EQ(panel->talkStarts, 0);  // The drag cancelled the hold.
  up(1150, 100);
  ASSERT_EQ(panel->saved.size(), 1u);
  EXPECT_EQ(panel->saved[0], (ScreenPoint{1046, -14}));
  EXPECT_EQ(panel->taps, 0);
}

TEST_F(PanelGesturesTest, MenuClicksOpenTheMenuAndStartNoPress) {
  EXPECT_EQ(gestures.handle({PointerKind::rightDown, {1200, 150}, 150}), EventFate::swallow);
  EXPECT_EQ(down(1200, 150, 150, /*control=*/true), EventFate::swallow);
  scheduler.advanceBy(1);
  EXPECT_EQ(up(1200, 150), EventFate::passOn);
  EXPECT_EQ(panel->menus, 2);
  EXPECT_EQ(panel->taps, 0);
  EXPECT_EQ(panel->talkStarts, 0);

  panel->capsule = true;  // In the capsule strip a right click still opens the menu.
  EXPECT_EQ(gestures.handle({PointerKind::rightDown, {1200, 60}, 20}), EventFate::swallow);
  EXPECT_EQ(panel->menus, 3);
}

TEST_F(PanelGesturesTest, TheCapsuleStripKeepsItsClicksButAPressFromAboveStillEnds) {
  panel->capsule = true;
  // 51.9 is below the 52 edge, so the press is in the capsule strip and is passed on untouched.
  EXPECT_EQ(down(1200, 60, 51.9), EventFate::passOn);
  scheduler.advanceBy(1);
  EXPECT_EQ(up(1200, 60, 51.9), EventFate::passOn);
  EXPECT_EQ(panel->taps, 0);
  EXPECT_EQ(panel->talkStarts, 0);

  // The press belongs to the mascot. The release at 20 lands in the strip, which still gives a tap
  // but cancels the hold.
  down(1200, 100, 52);  // Exactly on the strip's edge belongs to the mascot.
  EXPECT_EQ(up(1200, 60, 20), EventFate::passOn);
  scheduler.advanceBy(1);
  EXPECT_EQ(panel->taps, 1);
  EXPECT_EQ(panel->talkStarts, 0);  // The release in the strip cancelled the hold.
}

TEST_F(PanelGesturesTest, NothingHappensOnceThePanelIsGone) {
  down(1200, 150);
  panel.reset();
  scheduler.advanceBy(1);
  EXPECT_FALSE(gestures.isHoldingToTalk());
}

}  // namespace
}  // namespace viri
