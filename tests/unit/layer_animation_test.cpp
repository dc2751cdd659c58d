#include <gtest/gtest.h>

#include <cmath>

#include "mascot/layer_animation.h"

namespace viri {
namespace {

std::shared_ptr<const DotMascotImage> picture() { return std::make_shared<DotMascotImage>(DotMascotImage{"png", 4, 4}); }

LayerAnimatedMascotImage description(std::shared_ptr<const DotMascotImage> image) {
  return {std::move(image), 146, {0, 0.88, 1}, 0.35, 9, true, false, false, false};
}

TEST(TimingCurve, FollowsItsControlPoints) {
  EXPECT_DOUBLE_EQ(FLOAT_CURVE.at(0), 0);
  EXPECT_DOUBLE_EQ(FLOAT_CURVE.at(1), 1);
  EXPECT_NEAR(FLOAT_CURVE.at(0.5), 0.5, 1e-6);  // Symmetric.
  EXPECT_LT(FLOAT_CURVE.at(0.2), 0.2);          // Slow out of the turning point.
  EXPECT_GT(EASE_OUT.at(0.2), 0.2);
}

TEST(LayerAnimation, TheFloatRebuildsOnlyOnItsInputsAndStartsWhereThePictureIs) {
  MascotLayerAnimation m;
  auto d = description(picture());
  m.apply(d, 100);
  ASSERT_TRUE(m.floatAnimation());
  EXPECT_EQ(m.floatAnimation()->amplitude, 4.5);
  EXPECT_EQ(m.floatAnimation()->halfCycle, 1.45);
  // A new picture rests at offset 0, so its float starts half-way up.
  EXPECT_NEAR(m.presentedAt(100).translationY, 0, 1e-9);
  EXPECT_NEAR(m.presentedAt(100.725).translationY, 4.5, 1e-9);
  EXPECT_NEAR(m.presentedAt(102.175).translationY, -4.5, 1e-9);  // A half-cycle down.
  EXPECT_NEAR(m.presentedAt(103.625).translationY, 4.5, 1e-9);

  // Re-applying the same inputs changes nothing.
  const auto before = *m.floatAnimation();
  m.apply(d, 101);
  EXPECT_EQ(m.floatAnimation()->begin, before.begin);

  // Busy at the top turning point: the 0.9 s float starts at its top.
  d.busy = true;
  m.apply(d, 100.725);
  EXPECT_EQ(m.floatAnimation()->halfCycle, 0.9);
  EXPECT_NEAR(m.presentedAt(100.725).translationY, 4.5, 1e-6);
  EXPECT_NEAR(m.presentedAt(101.625).translationY, -4.5, 1e-6);

  // Reduced motion at the bottom: p is limited to 0, so it starts at -1.5.
  MascotLayerAnimation r;
  auto e = description(picture());
  r.apply(e, 0);
  ASSERT_NEAR(r.presentedAt(2.175).translationY, -4.5, 1e-9);
  e.reduceMotion = true;
  r.apply(e, 2.175);
  EXPECT_NEAR(r.presentedAt(2.175).translationY, -1.5, 1e-9);
  EXPECT_NEAR(r.presentedAt(2.175 + 1.45).translationY, 1.5, 1e-9);
}

TEST(LayerAnimation, ThePulseRunsWhileSpeakingAndSettlesBack) {
  MascotLayerAnimation m;
  auto d = description(picture());
  m.apply(d, 0);
  EXPECT_EQ(m.presentedAt(0.5).scale, 1.0);
  d.speaking = true;
  m.apply(d, 1);
  EXPECT_NEAR(m.presentedAt(1 + 0.18 * 1.1).scale, 1.07, 1e-9);
  EXPECT_NEAR(m.presentedAt(1 + 0.52 * 1.1).scale, 1.09, 1e-9);
  // Turning false at the peak: a 0.3 s ease-out to 1.
  d.speaking = false;
  m.apply(d, 1 + 0.52 * 1.1);
  const double stop = 1 + 0.52 * 1.1;
  EXPECT_NEAR(m.presentedAt(stop).scale, 1.09, 1e-9);
  const double mid = m.presentedAt(stop + 0.15).scale;
  EXPECT_LT(mid, 1.09);
  EXPECT_GT(mid, 1.0);
  EXPECT_EQ(m.presentedAt(stop + 0.3).scale, 1.0);
  EXPECT_EQ(m.presentedAt(stop + 5).scale, 1.0);

  // Speaking with reduced motion: no pulse.
  MascotLayerAnimation r;
  auto e = description(picture());
  e.speaking = true;
  e.reduceMotion = true;
  r.apply(e, 0);
  EXPECT_EQ(r.presentedAt(0.2).scale, 1.0);
  // A change of reduced motion alone does not touch the pulse.
  MascotLayerAnimation q;
  auto f = description(picture());
  f.speaking = true;
  q.apply(f, 0);
  f.reduceMotion = true;
  q.apply(f, 0.2);
  EXPECT_NE(q.presentedAt(0.2 + 0.52 * 1.1).scale, 1.0);
}

TEST(LayerAnimation, SleepFreezesTheFrameAndWakingGoesOnFromIt) {
  MascotLayerAnimation m;
  auto d = description(picture());
  m.apply(d, 0);
  const double at = m.presentedAt(0.7).translationY;
  d.awake = false;
  m.apply(d, 0.7);
  EXPECT_TRUE(m.paused());
  EXPECT_EQ(m.presentedAt(50).translationY, at);
  m.apply(d, 60);  // Applies while asleep do nothing further.
  EXPECT_EQ(m.presentedAt(70).translationY, at);
  d.awake = true;
  m.apply(d, 100);
  EXPECT_FALSE(m.paused());
  EXPECT_NEAR(m.presentedAt(100).translationY, at, 1e-12);
  EXPECT_NEAR(m.presentedAt(100.1).translationY, MascotLayerAnimation(m).presentedAt(100.1).translationY, 1e-12);
  // Continuous: 0.1 s on from wake equals 0.8 s on from the start.
  MascotLayerAnimation fresh;
  fresh.apply(description(picture()), 0);
  EXPECT_NEAR(m.presentedAt(100.1).translationY, fresh.presentedAt(0.8).translationY, 1e-9);
}

TEST(LayerAnimation, StaticChangesGlideAndOnlyANewPictureObjectCrossFades) {
  MascotLayerAnimation m;
  auto image = picture();
  auto d = description(image);
  m.apply(d, 0);
  EXPECT_EQ(m.presentedAt(0).side, 146);
  d.side = 219;
  d.glowRadius = 16;
  m.apply(d, 1);
  EXPECT_EQ(m.presentedAt(1).side, 146);
  const double mid = m.presentedAt(1.175).side;
  EXPECT_GT(mid, 146);
  EXPECT_LT(mid, 219);
  EXPECT_EQ(m.presentedAt(1.35).side, 219);
  EXPECT_EQ(m.presentedAt(1.35).glowRadius, 16);

  m.apply(d, 2);  // The same picture object: no fade.
  EXPECT_FALSE(m.presentedAt(2.1).previousImage);
  d.image = std::make_shared<DotMascotImage>(*image);  // Same pixels, new object.
  m.apply(d, 3);
  const auto p = m.presentedAt(3.1);
  EXPECT_EQ(p.previousImage, image);
  EXPECT_GT(p.previousImageOpacity, 0);
  EXPECT_FALSE(m.presentedAt(3.4).previousImage);
}

}  // namespace
}  // namespace viri
