/*
 * Tests the mascot's motion state and the scene drawn from it. MascotMotion turns dated ticks into
 * elapsed time and eases its energy and speaking values toward the activity state; from these it
 * gives eye openness and amplitude. The scene functions turn a frame input plus a motion into a
 * frame, snap that frame to glow steps, pick tints and frame intervals, and tell a caller how many
 * frames it may skip before the look changes. Tests drive the motion either by ticks with made-up
 * dates or by setting its time directly, then compare frames or their rounded looks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "mascot/mascot_motion.h"
#include "mascot/mascot_scene.h"

namespace viri {
namespace {

using Date = MascotMotion::Date;
// Turns a count of seconds after the clock's epoch into a MascotMotion::Date, so ticks can be
// given exact dates such as at(100) and at(102).
Date at(double seconds) { return Date(std::chrono::duration<double>(seconds)); }

TEST(MascotMotion, TicksAdvanceByTheClampedGapAndFollowTheStateExponentially) {
  MascotMotion m;
  m.tick(MascotActivityState::speaking, at(100));
  EXPECT_EQ(m.time, 0.0);  // The first tick only records its date.
  ASSERT_TRUE(m.lastDate);
  EXPECT_EQ(*m.lastDate, at(100));

  // A 2 s gap adds only 1/15 s of time. The expected easing factor 1 - e^-0.4 matches a rate of 6
  // per second over that clamped 1/15 s, moving energy from 0.18 toward 0.75.
  m.tick(MascotActivityState::speaking, at(102));  // Two seconds later: one fifteenth.
  EXPECT_DOUBLE_EQ(m.time, 1.0 / 15.0);
  const double f = 1 - std::exp(-0.4);
  EXPECT_NEAR(m.energy, 0.18 + f * (0.75 - 0.18), 1e-12);
  EXPECT_NEAR(m.speaking, f, 1e-12);

  const double energy = m.energy;
  // A date earlier than the last one only moves lastDate back, so the next tick measures its gap
  // from 101.
  m.tick(MascotActivityState::idle, at(101));  // Earlier than the last: nothing moves.
  EXPECT_DOUBLE_EQ(m.time, 1.0 / 15.0);
  EXPECT_EQ(m.energy, energy);
  EXPECT_EQ(*m.lastDate, at(101));

  // 600 ticks at 60 a second make ten seconds of idle, enough for energy to settle at 0.18 and
  // speaking at 0.
  for (int i = 1; i <= 600; ++i) m.tick(MascotActivityState::idle, at(101 + i / 60.0));
  EXPECT_NEAR(m.energy, 0.18, 1e-6);
  EXPECT_NEAR(m.speaking, 0.0, 1e-6);
}

TEST(MascotMotion, EyesBlinkEveryPeriodAndTwiceEveryThird) {
  struct Case {
    double time;
    double eye;
  };
  // The cases assume a 5.2 s blink period with the bottom of a blink at 0.09 s (eye 0.12). At 0.39
  // s the eye is open in periods 0, 1 and 3, but closed in period 2 (10.4 s), which has a second
  // blink.
  for (const auto& c : {Case{0.09, 0.12}, Case{0.5, 1.0}, Case{10.4 + 0.39, 0.12}, Case{0.39, 1.0},
                        Case{5.2 + 0.39, 1.0}, Case{5.2 + 0.09, 0.12}, Case{15.6 + 0.39, 1.0}}) {
    MascotMotion m;
    m.time = c.time;
    EXPECT_NEAR(m.eyeOpen(), c.eye, 1e-9) << "at " << c.time;
  }
}

// Sampling every millisecond for 20 s, amplitude must reach exactly 1 with full energy and
// speaking, never exceed it, and reach exactly 0 with no energy.
TEST(MascotMotion, AmplitudeStaysWithinZeroAndOne) {
  MascotMotion m;
  m.energy = 1.0;
  m.speaking = 1.0;
  double highest = 0;
  for (int i = 0; i < 20000; ++i) {
    m.time = i * 0.001;
    highest = std::max(highest, m.amplitude());
    ASSERT_LE(m.amplitude(), 1.0);
  }
  EXPECT_EQ(highest, 1.0);
  m.energy = 0.0;
  double lowest = 1;
  for (int i = 0; i < 20000; ++i) {
    m.time = i * 0.001;
    lowest = std::min(lowest, m.amplitude());
  }
  EXPECT_EQ(lowest, 0.0);
}

// Thinking and listening have fixed tints whatever the accent. Idle takes the accent's tint, and
// an empty accent name falls back to cyan.
TEST(MascotScene, TintFollowsTheStateAndTheAccentWithCyanAsFallback) {
  EXPECT_EQ(activeColor(MascotActivityState::thinking, "violet"), (RgbColor{0.98, 0.74, 0.26}));
  EXPECT_EQ(activeColor(MascotActivityState::listening, "violet"), (RgbColor{0.21, 0.92, 0.58}));
  EXPECT_EQ(activeColor(MascotActivityState::idle, "violet"), (RgbColor{0.56, 0.48, 1.0}));
  EXPECT_EQ(activeColor(MascotActivityState::speaking, "Cyan"), (RgbColor{0.0, 0.88, 1.0}));
  EXPECT_EQ(activeColor(MascotActivityState::idle, ""), (RgbColor{0.0, 0.88, 1.0}));
  EXPECT_EQ(accentFromConfig("rose"), BorderAccent::rose);
}

TEST(MascotScene, FrameIntervalAndWhenTheDotPictureIsShown) {
  // The expected rates are 60, 30 and 12 frames a second, chosen by the state and the two flags.
  EXPECT_DOUBLE_EQ(frameInterval(MascotActivityState::thinking, false, true), 1.0 / 60);
  EXPECT_DOUBLE_EQ(frameInterval(MascotActivityState::thinking, true, false), 1.0 / 30);
  EXPECT_DOUBLE_EQ(frameInterval(MascotActivityState::speaking, true, true), 1.0 / 12);
  EXPECT_DOUBLE_EQ(frameInterval(MascotActivityState::idle, false, false), 1.0 / 30);
  EXPECT_DOUBLE_EQ(frameInterval(MascotActivityState::idle, false, true), 1.0 / 12);

  LocalVirirodadConfig c = makeDefaultConfig("2026-01-01T00:00:00Z");
  c.selectedAssistantId = "ravo";
  c.selectedDotMascot = "orb";
  // Only assistant "ravo" with dot mascot "Iggy" and the flag set shows the picture.
  EXPECT_FALSE(showsDotImage(c, true));
  c.selectedDotMascot = "Iggy";
  EXPECT_FALSE(showsDotImage(c, false));
  EXPECT_TRUE(showsDotImage(c, true));
  c.selectedAssistantId = "grokbot";
  EXPECT_FALSE(showsDotImage(c, true));
}

TEST(MascotScene, DrawnMascotGeometry) {
  MascotMotion m;  // Time 0: pulse 1, eyes at the start of a blink (shape 1).
  const MascotFrameInput in{246, 246, 1.5, {0, 0.88, 1}, false, MascotActivityState::idle, false};
  MascotFrame f = describeMascotFrame(in, m);
  const double amp = m.amplitude();
  const double s = 1.5 * (1 + 0.16 * amp * 0);
  EXPECT_NEAR(f.glowRadius, 58 * s, 1e-9);  // About 87 at rest.
  EXPECT_NEAR(f.bodyRadius, 75, 1e-9);
  // k is the body radius 75 (50 × 1.5 × pulse 1) over 46, so eye sizes and offsets are design
  // units times k.
  const double k = 75.0 / 46;
  EXPECT_NEAR(f.leftEye.width, 11 * k, 1e-9);  // Fully open: an 11 x 19 pill with catch-lights.
  EXPECT_NEAR(f.leftEye.height, 19 * k, 1e-9);
  EXPECT_NEAR(f.eyeCorner, 5.5 * k, 1e-9);
  EXPECT_TRUE(f.catchLights);
  // 123 is the centre of the 246-wide input. The eye's y is its centre offset -2.5 less half its
  // 19 height, which makes it the top edge.
  EXPECT_NEAR(f.leftEye.x, 123 - 16 * k, 1e-9);
  EXPECT_NEAR(f.rightEye.x, 123 + 5 * k, 1e-9);
  EXPECT_NEAR(f.leftEye.y, 123 + (-2.5 - 9.5) * k, 1e-9);
  EXPECT_EQ(f.statusLight, (RgbColor{0.98, 0.65, 0.14}));

  m.time = 0.09;  // The bottom of a blink.
  f = describeMascotFrame(in, m);
  // At 0.09 s the pulse is no longer 1, so the body scale k2 is recomputed and the eye is 2.28
  // units high with a half-height corner.
  const double pulse = 1 + 0.045 * std::sin(2.4 * 0.09);
  const double k2 = 50 * 1.5 * pulse / 46;
  EXPECT_NEAR(f.leftEye.height, 2.28 * k2, 1e-9);
  EXPECT_NEAR(f.eyeCorner, 1.14 * k2, 1e-9);
  EXPECT_FALSE(f.catchLights);

  // With the fifth field set the frame is not procedural. Thinking adds a ring of 52 × pulse; idle
  // has none.
  const MascotFrame dot = describeMascotFrame({164, 164, 1, {}, true, MascotActivityState::thinking, true}, m);
  EXPECT_FALSE(dot.procedural);
  ASSERT_TRUE(dot.ringRadius);
  EXPECT_NEAR(*dot.ringRadius, 52 * pulse, 1e-9);
  EXPECT_FALSE(describeMascotFrame({164, 164, 1, {}, true, MascotActivityState::idle, true}, m).ringRadius);
}

TEST(MascotScene, SnappingMovesEveryShapeWithTheGlowByAtMostAQuarterPixel) {
  const MascotFrameInput in{164, 164, 1.0, {0, 0.88, 1}, false, MascotActivityState::idle, true};
  auto distance = [](ScenePoint a, ScenePoint b) { return std::hypot(a.x - b.x, a.y - b.y); };
  for (double scale : {1.0, 2.0}) {
    int distinctExact = 0;
    int distinctSnapped = 0;
    MascotFrame lastExact;
    MascotFrame lastSnapped;
    MascotMotion m;
    // One breath of idle motion at 30 frames a second, between blinks.
    for (int i = 0; i < 78; ++i) {
      // Frames start at 0.5 s and end at about 3.07 s, so none reach the next blink at 5.2 s.
      m.time = 0.5 + i / 30.0;
      const MascotFrame exact = describeMascotFrame(in, m);
      const MascotFrame f = snapToGlowSteps(exact, scale);
      // g counts half device pixels. Snapping must land the glow radius on a whole number of them.
      const double g = f.glowRadius * scale * 2;
      EXPECT_NEAR(g, std::round(g), 1e-9) << "glow off the half-pixel grid";
      // Every size scales by the same ratio as the glow, and every point moves at most a quarter
      // device pixel.
      const double k = f.glowRadius / exact.glowRadius;
      EXPECT_NEAR(f.bodyRadius, exact.bodyRadius * k, 1e-9);
      EXPECT_NEAR(f.leftEye.height, exact.leftEye.height * k, 1e-9);
      EXPECT_EQ(f.catchLights, exact.catchLights);
      EXPECT_EQ(f.center, exact.center);
      for (auto [a, b] : {std::pair{f.mouthControl, exact.mouthControl}, {f.badge, exact.badge},
                          {ScenePoint{f.leftEye.x, f.leftEye.y}, ScenePoint{exact.leftEye.x, exact.leftEye.y}},
                          {f.rightCatchLight, exact.rightCatchLight}}) {
        EXPECT_LE(distance(a, b) * scale, 0.25 + 1e-9);
      }
      // Sizes and places to half a device pixel, as the panel compares frames.
      auto look = [scale](const MascotFrame& x) {
        // Rounds a length to half device pixels, so frames that differ by less compare equal.
        auto h = [scale](double v) { return std::lround(v * scale * 2); };
        return std::vector<long>{h(x.glowRadius), h(x.bodyRadius), h(x.leftEye.x), h(x.leftEye.y),
                                 h(x.leftEye.height), h(x.mouthControl.y)};
      };
      // Counts how often the rounded look changes. Snapping should leave at least a quarter fewer
      // changes than the exact frames.
      if (i == 0 || look(exact) != look(lastExact)) ++distinctExact;
      if (i == 0 || look(f) != look(lastSnapped)) ++distinctSnapped;
      lastExact = exact;
      lastSnapped = f;
    }
    // About half as many at scale 1 (21 of 44 here), a quarter fewer at scale 2.
    EXPECT_LT(distinctSnapped * 4, distinctExact * 3) << "at scale " << scale;
  }
  MascotMotion m;
  const MascotFrame dot = describeMascotFrame({164, 164, 1, {}, true, MascotActivityState::thinking, true}, m);
  // A frame with a ring passes through snapping with ring and glow unchanged.
  EXPECT_EQ(snapToGlowSteps(dot, 1).ringRadius, dot.ringRadius);
  EXPECT_EQ(snapToGlowSteps(dot, 1).glowRadius, dot.glowRadius);
}

// A timeline that sleeps through the frames that would look the same, and then
// advances through them, paints the same looks at the same frames as one that
// wakes for every frame.
TEST(MascotScene, SleepingThroughUnchangedFramesPaintsWhatEveryFrameWould) {
  struct Case {
    MascotActivityState state;
    double interval;
  };
  for (const auto& c : {Case{MascotActivityState::idle, 1.0 / 30}, Case{MascotActivityState::speaking, 1.0 / 60},
                        Case{MascotActivityState::idle, 1.0 / 12}}) {
    const MascotFrameInput in{164, 164, 1.0, {0, 0.88, 1}, false, c.state, true};
    // Twelve seconds of frames at each interval.
    const int frames = static_cast<int>(12 / c.interval);  // Two blink periods and more.
    using Painted = std::vector<std::pair<int, std::vector<long long>>>;
    // A look is recorded only when it differs from the last one recorded, so each list holds the
    // first frame number of each distinct look.
    auto paint = [&](Painted& painted, int frame, const MascotMotion& m) {
      auto look = frameLook(paintedFrame(in, m, 1));
      if (painted.empty() || painted.back().second != look) painted.emplace_back(frame, std::move(look));
    };
    Painted everyFrame;
    MascotMotion a;
    for (int i = 0; i <= frames; ++i) {
      a.tick(c.state, at(100 + i * c.interval));
      paint(everyFrame, i, a);
    }
    Painted sleeping;
    MascotMotion b;
    int wakes = 0;
    // Each wake advances the motion to frame i's date, paints, then skips ahead by the frames
    // framesUntilChange reports as unchanged. wakes counts these passes.
    for (int i = 0; i <= frames; ++wakes) {
      advanceThroughFrames(b, c.state, at(100 + i * c.interval), c.interval, 60);
      paint(sleeping, i, b);
      i += framesUntilChange(b, in, c.interval, 1, 30);
    }
    // Sleeping must record the same looks at the same frame numbers as ticking every frame.
    EXPECT_EQ(sleeping, everyFrame) << "interval " << c.interval;
    // The final advance brings the sleeping motion to the last frame's date, so both motions end
    // at the same time.
    advanceThroughFrames(b, c.state, at(100 + frames * c.interval), c.interval, 60);
    EXPECT_NEAR(b.time, a.time, 1e-9);
    EXPECT_LT(wakes, static_cast<int>(everyFrame.size()) + 2);
    // For idle at 30 a second, fewer than half of the frames need a wake.
    if (c.state == MascotActivityState::idle && c.interval < 0.05) {
      EXPECT_LT(wakes * 2, frames);
    }
  }
  // After a sleep of the mascot the motion resumes where it stopped.
  MascotMotion m;
  m.tick(MascotActivityState::idle, at(10));
  // With the last argument 0, a 60 s gap adds only the clamped 1/15 s, as a single tick would.
  advanceThroughFrames(m, MascotActivityState::idle, at(70), 1.0 / 30, 0);
  EXPECT_NEAR(m.time, 1.0 / 15, 1e-9);
}

}  // namespace
}  // namespace viri
