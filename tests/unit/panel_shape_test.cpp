#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "mascot/mascot_motion.h"
#include "mascot/mascot_scene.h"
#include "mascot/panel_shape.h"

namespace viri {
namespace {

bool covers(const std::vector<ShapeRect>& shape, double x, double y) {
  for (const auto& r : shape) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

// The panel as the view lays it out: 10 units of padding, the mascot's square of
// 164 units at the scale centred above the capsule, the bubble above the mascot.
PanelParts layout(double scale, bool bubble, bool capsule) {
  PanelParts p;
  p.panelWidth = 320;
  p.panelHeight = 280;
  const double side = std::round(164 * scale);
  double bottom = 270;
  if (capsule) {
    p.capsule = SceneRect{50, bottom - 32, 220, 32};
    bottom -= 32 + 6;
  }
  p.mascot = {(320 - side) / 2, bottom - side, side, side};
  p.mascotReach = drawnMascotReach(scale);
  if (bubble) p.bubble = SceneRect{90, p.mascot.y - 6 - 30, 140, 30};
  return p;
}

struct Case {
  std::string name;
  PanelParts parts;
  std::vector<ScenePoint> drawn;  // Points that must take clicks.
  std::vector<ScenePoint> clear;  // Points that must let them through.
};

class PanelShape : public ::testing::TestWithParam<Case> {};

TEST_P(PanelShape, TakesTheDrawnPartsAndLeavesTheRestClear) {
  const Case& c = GetParam();
  const auto shape = panelShape(c.parts);
  ASSERT_FALSE(shape.empty());
  for (const auto& r : shape) {
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.width, c.parts.panelWidth);
    EXPECT_LE(r.y + r.height, c.parts.panelHeight);
  }
  // The whole disc the mascot may paint, sampled on rings out to its edge.
  const SceneRect& m = c.parts.mascot;
  const double cx = m.x + m.width / 2;
  const double cy = m.y + m.height / 2;
  const double reach = *c.parts.mascotReach;
  for (int ring = 0; ring <= 10; ++ring) {
    for (int step = 0; step < 72; ++step) {
      const double r = (reach - 0.01) * ring / 10;
      const double a = step * std::numbers::pi / 36;
      const double x = cx + r * std::cos(a);
      const double y = cy + r * std::sin(a);
      EXPECT_TRUE(covers(shape, x, y)) << "mascot at " << x << "," << y;
    }
  }
  for (const auto& p : c.drawn) EXPECT_TRUE(covers(shape, p.x, p.y)) << "drawn at " << p.x << "," << p.y;
  for (const auto& p : c.clear) EXPECT_FALSE(covers(shape, p.x, p.y)) << "clear at " << p.x << "," << p.y;
  // The panel's corners are never drawn on.
  for (const auto& p : std::vector<ScenePoint>{{0, 0}, {319.5, 0}, {0, 279.5}, {319.5, 279.5}}) {
    EXPECT_FALSE(covers(shape, p.x, p.y)) << "corner " << p.x << "," << p.y;
  }
}

// Idle: the mascot's square is 78..242 by 106..270, its centre (160, 188).
INSTANTIATE_TEST_SUITE_P(
    Parts, PanelShape,
    ::testing::Values(
        Case{"IdleMascot",
             layout(1, false, false),
             {},
             {{79, 107}, {241, 107}, {79, 269}, {160, 100}, {160, 20}, {40, 188}, {280, 188}}},
        // The bubble at 90..230 by 70..100, its shadow 11 units beyond.
        Case{"WithBubble",
             layout(1, true, false),
             {{91, 71}, {229, 99}, {80, 60}, {240, 110}},
             {{78, 52}, {160, 58}, {242, 80}, {79, 113}}},
        // The capsule at 50..270 by 238..270, its shadow 14 units beyond; the
        // mascot's square moves up to 68..232.
        Case{"WithCapsule",
             layout(1, false, true),
             {{51, 239}, {269, 269}, {37, 226}, {160, 279}},
             {{35, 240}, {285, 240}, {79, 69}, {160, 20}}},
        // At 1.3 the square is 53.5..266.5 by 19..232 and pushes the bubble up
        // against the panel's top, where its shadow is cut.
        Case{"ScaledMascot",
             layout(1.3, true, true),
             {{100, 5}, {100, 23}},
             {{1, 140}, {318, 140}, {54, 20}, {60, 30}}}),
    [](const auto& param) { return param.param.name; });

TEST(PanelShape, TheScaledMascotReachesWhereTheIdleOneLeavesClear) {
  const auto small = panelShape(layout(1, false, false));
  const auto large = panelShape(layout(1.3, false, false));
  const double reach = drawnMascotReach(1);
  // Just beyond the reach at scale 1, at the height of both centres' row.
  const PanelParts l = layout(1.3, false, false);
  const double cy = l.mascot.y + l.mascot.height / 2;
  EXPECT_FALSE(covers(small, 160 + reach + 4, cy));
  EXPECT_TRUE(covers(large, 160 + reach + 4, cy));
}

TEST(PanelShape, WithoutAReachTheWholeSquareIsTaken) {
  PanelParts p = layout(1, false, false);
  p.mascotReach.reset();
  const auto shape = panelShape(p);
  ASSERT_EQ(shape.size(), 1u);
  EXPECT_EQ(shape[0], (ShapeRect{78, 106, 164, 164}));
}

TEST(PanelShape, PartsBeyondThePanelAreCutAndEmptyPartsLeaveNothing) {
  PanelParts p;
  p.panelWidth = 320;
  p.panelHeight = 280;
  p.mascot = {-20, -20, 0, 0};
  p.mascotReach = 50;
  p.capsule = SceneRect{300, 260, 60, 40};
  p.bubble = SceneRect{10, 10, 0, 20};
  EXPECT_EQ(panelShape(p), (std::vector<ShapeRect>{{286, 246, 34, 34}}));
}

// The reach bounds every frame the painter is given: through a long stretch of
// full voice and of idle breathing, at two scales.
TEST(DrawnMascotReach, BoundsTheGlowAndTheBadgeOfEveryFrame) {
  for (const double scale : {1.0, 1.4}) {
    for (const double speaking : {0.0, 1.0}) {
      MascotMotion motion;
      motion.speaking = speaking;
      motion.energy = speaking > 0 ? 1.0 : 0.18;
      double farthest = 0;
      for (int i = 0; i < 3000; ++i) {
        motion.time = i / 60.0;
        MascotFrameInput in;
        in.width = in.height = 164 * scale;
        in.scale = scale;
        const MascotFrame f = paintedFrame(in, motion, 1);
        const double badge = std::hypot(f.badge.x - f.center.x, f.badge.y - f.center.y) + 12 * f.unit;
        farthest = std::max({farthest, f.glowRadius, badge});
      }
      EXPECT_LE(farthest, drawnMascotReach(scale)) << scale << " " << speaking;
      // Not so loose that it takes clicks far off the mascot in full voice.
      if (speaking > 0) {
        EXPECT_GE(farthest, drawnMascotReach(scale) - 2 * scale) << scale;
      }
    }
  }
}


// Without a compositing manager only what covers the screen at every moment is kept:
// every unit of the solid shape lies under the body or the badge in every frame of
// long stretches of breathing and of full voice, and under the bubble's and the
// capsule's rounded outlines; the glow and the shadows are left out.
TEST(SolidPanelShape, KeepsOnlyWhatEveryFrameCovers) {
  for (const auto& [scale, speaking] : std::vector<std::pair<double, double>>{{1.0, 0.0}, {1.0, 1.0}, {1.3, 0.0}}) {
    PanelParts p = layout(scale, true, true);
    p.mascotScale = scale;
    p.mascotSpeaking = speaking > 0;
    const auto solid = solidPanelShape(p);
    ASSERT_FALSE(solid.empty());
    auto insideCapsule = [](const SceneRect& r, double x, double y) {
      const double radius = std::min(r.width, r.height) / 2;
      const double nx = std::clamp(x, r.x + radius, r.x + r.width - radius);
      return std::hypot(x - nx, y - (r.y + r.height / 2)) <= radius + 1e-9;
    };
    std::vector<MascotFrame> frames;
    {
      MascotMotion motion;
      motion.speaking = speaking;
      motion.energy = speaking > 0 ? 1.0 : 0.18;
      for (int i = 0; i < 1200; ++i) {
        motion.time = i / 60.0;
        MascotFrameInput in;
        in.width = in.height = p.mascot.width;
        in.scale = scale;
        MascotFrame f = paintedFrame(in, motion, 1);
        f.center = {f.center.x + p.mascot.x, f.center.y + p.mascot.y};
        f.badge = {f.badge.x + p.mascot.x, f.badge.y + p.mascot.y};
        frames.push_back(f);
      }
    }
    int mascotUnits = 0;
    for (const auto& r : solid) {
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
          // The unit's four corners.
          for (const auto& [px, py] : std::vector<std::pair<double, double>>{{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}}) {
                if (insideCapsule(*p.bubble, px, py) || insideCapsule(*p.capsule, px, py)) continue;
            ++mascotUnits;
            for (const auto& f : frames) {
              const bool body = std::hypot(px - f.center.x, py - f.center.y) <= f.bodyRadius;
              const bool badge = std::hypot(px - f.badge.x, py - f.badge.y) <= 12 * f.unit;
              ASSERT_TRUE(body || badge) << scale << ": " << px << "," << py << " bare at radius " << f.bodyRadius;
            }
          }
        }
      }
    }
    // Most of the body's disc at its smallest is kept.
    const double smallest = 50 * scale * 0.955;
    EXPECT_GT(mascotUnits / 4.0, 0.9 * std::numbers::pi * smallest * smallest) << scale;
    const double cx = p.mascot.x + p.mascot.width / 2;
    const double cy = p.mascot.y + p.mascot.height / 2;
    const SceneRect& b = *p.bubble;
    const SceneRect& c = *p.capsule;
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {cx, cy}, {cx, cy - smallest + 2}, {b.x + b.width / 2, b.y + 1}, {b.x + 3, b.y + b.height / 2},
             {c.x + c.width / 2, c.y + c.height - 1}, {c.x + c.width - 3, c.y + c.height / 2}}) {
      if (y < 0) continue;  // At 1.3 the bubble is pushed against the panel's top.
      EXPECT_TRUE(covers(solid, x, y)) << scale << " kept " << x << "," << y;
    }
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{
             {cx - smallest - 3, cy}, {cx, cy + smallest + 3}, {b.x + 1, b.y + 1}, {b.x + b.width / 2, b.y - 2},
             {c.x + 1, c.y + 1}, {c.x - 3, c.y + c.height / 2}, {c.x + c.width / 2, c.y + c.height + 2}}) {
      if (y < 0) continue;
      EXPECT_FALSE(covers(solid, x, y)) << scale << " left out " << x << "," << y;
    }
  }
}

// The smaller breath of a quiet mascot keeps more of its badge than the larger one of
// a speaking mascot, and everything the speaking shape keeps.
TEST(SolidPanelShape, AQuietMascotKeepsMoreOfItsBadge) {
  PanelParts quiet = layout(1, false, false);
  quiet.mascotScale = 1;
  PanelParts speaking = quiet;
  speaking.mascotSpeaking = true;
  const auto q = solidPanelShape(quiet);
  const auto s = solidPanelShape(speaking);
  int onlyQuiet = 0;
  for (int y = 0; y < 280; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (covers(s, x + 0.5, y + 0.5)) {
        EXPECT_TRUE(covers(q, x + 0.5, y + 0.5)) << x << "," << y;
      }
      if (covers(q, x + 0.5, y + 0.5) && !covers(s, x + 0.5, y + 0.5)) ++onlyQuiet;
    }
  }
  EXPECT_GT(onlyQuiet, 40);
}

// At double scale the cut is made in pixels: the same parts, twice as fine.
TEST(SolidPanelShape, AtDoubleScaleIsCutInDevicePixels) {
  PanelParts p = layout(1, true, true);
  p.mascotScale = 1;
  const auto units = solidPanelShape(p);
  const auto pixels = solidPanelShape(p, 2);
  ASSERT_FALSE(pixels.empty());
  for (const auto& r : pixels) EXPECT_EQ(r.height, 1);
  int differ = 0;
  for (int y = 0; y < 560; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inUnits = covers(units, (x + 0.5) / 2, (y + 0.5) / 2);
      const bool inPixels = covers(pixels, x + 0.5, y + 0.5);
      // Everything the coarse cut keeps, the fine one keeps too.
      if (inUnits) {
        EXPECT_TRUE(inPixels) << x << "," << y;
      }
      differ += inUnits != inPixels;
    }
  }
  // ... and more along every curved edge.
  EXPECT_GT(differ, 100);
}

TEST(SolidPanelShape, APictureKeepsItsSquareLessItsFloat) {
  PanelParts p;
  p.panelWidth = 320;
  p.panelHeight = 280;
  p.mascot = {100, 100, 120, 120};
  const auto solid = solidPanelShape(p);
  EXPECT_TRUE(covers(solid, 100.5, 160));
  EXPECT_TRUE(covers(solid, 219.5, 160));
  EXPECT_TRUE(covers(solid, 160, 100 + PICTURE_FLOAT_REACH + 0.5));
  EXPECT_FALSE(covers(solid, 160, 100 + PICTURE_FLOAT_REACH - 0.5));
  EXPECT_FALSE(covers(solid, 160, 220 - PICTURE_FLOAT_REACH + 0.5));
  EXPECT_FALSE(covers(solid, 99.5, 160));
}

}  // namespace
}  // namespace viri
