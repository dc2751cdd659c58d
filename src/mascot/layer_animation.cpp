/*
 * Samples the Dot picture's motion on a private layer clock. apply compares each description with
 * what it last recorded and rebuilds only the animations whose inputs changed, seeding each from
 * the value shown at that moment. presentedAt evaluates them all at the layer time. Size and glow
 * glide, a new picture cross-fades over the old, the float swings between minus and plus its
 * amplitude, and the talk pulse follows a Catmull-Rom spline through keyframes.
 */
#include "mascot/layer_animation.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace viri {

namespace {
constexpr double FLOAT_AMPLITUDE = 4.5;
constexpr double FLOAT_AMPLITUDE_REDUCED = 1.5;
constexpr double FLOAT_HALF_CYCLE = 1.45;
constexpr double FLOAT_HALF_CYCLE_BUSY = 0.9;
constexpr double TALK_DURATION = 1.1;
constexpr double SETTLE_DURATION = 0.3;
constexpr std::array<double, 7> TALK_TIMES{0, 0.18, 0.34, 0.52, 0.68, 0.84, 1};
constexpr std::array<double, 7> TALK_VALUES{0 /* the starting scale */, 1.07, 1.02, 1.09, 1.03, 1.06, 1.0};

double bezier(double a, double b, double t) {
  // One coordinate of the curve with end points 0 and 1.
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// Uniform Catmull-Rom segment: it gives p1 at u = 0 and p2 at u = 1, and p0 and p3 only bend the
// tangents.
double catmullRom(double p0, double p1, double p2, double p3, double u) {
  const double u2 = u * u;
  const double u3 = u2 * u;
  return 0.5 * ((2 * p1) + (-p0 + p2) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u2 + (-p0 + 3 * p1 - 3 * p2 + p3) * u3);
}
}  // namespace

double TimingCurve::at(double progress) const {
  const double x = std::clamp(progress, 0.0, 1.0);
  // Solve bezier_x(t) = x by bisection refined with Newton steps.
  double lo = 0;
  double hi = 1;
  double t = x;
  // Plain bisection from the first guess t = x. It works because the x coordinate rises from 0 to
  // 1 whenever x1 and x2 lie in [0, 1], as in the three curves in the header. Forty halvings
  // narrow t to about 1e-12, and the loop stops early once x is matched to 1e-9.
  for (int i = 0; i < 40; ++i) {
    const double v = bezier(x1, x2, t);
    if (std::abs(v - x) < 1e-9) break;
    if (v < x) {
      lo = t;
    } else {
      hi = t;
    }
    t = (lo + hi) / 2;
  }
  return bezier(y1, y2, t);
}

double MascotLayerAnimation::Glide::at(double t) const {
  const double progress = (t - begin) / STATIC_TRANSITION_SECONDS;
  if (progress >= 1) return to;
  if (progress <= 0) return from;
  return from + (to - from) * EASE_DEFAULT.at(progress);
}

double MascotLayerAnimation::layerTime(double now) const {
  return paused_ ? frozen_ : now - base_;
}

// Ping-pong: the first half-cycle rises from -amplitude to +amplitude and the second retraces it.
// At halfCycle 1.45 with 2.0 s elapsed it is falling, at progress 1 - 0.55/1.45 ≈ 0.62.
double MascotLayerAnimation::floatValue(double t) const {
  if (!float_) return 0;
  const double a = float_->amplitude;
  const double half = float_->halfCycle;
  const double elapsed = std::max(0.0, t - float_->begin);
  const double cycle = std::fmod(elapsed, 2 * half);
  const double progress = cycle < half ? cycle / half : 1 - (cycle - half) / half;
  return -a + 2 * a * FLOAT_CURVE.at(progress);
}

double MascotLayerAnimation::scaleValue(double t) const {
  if (!talk_) return 1;
  const double elapsed = std::max(0.0, t - talk_->begin);
  if (talk_->kind == TalkKind::settle) {
    if (elapsed >= SETTLE_DURATION) return 1;
    return talk_->from + (1 - talk_->from) * EASE_OUT.at(elapsed / SETTLE_DURATION);
  }
  const double x = std::fmod(elapsed, TALK_DURATION) / TALK_DURATION;
  // Neighbours past either end repeat the end keyframe, and index 0 stands for the scale the pulse
  // began at.
  auto value = [&](int i) {
    const int k = std::clamp(i, 0, static_cast<int>(TALK_VALUES.size()) - 1);
    return k == 0 ? talk_->from : TALK_VALUES[static_cast<std::size_t>(k)];
  };
  // The scan stops at i = 5, the last segment, so i + 1 stays a valid keyframe; x = 0.5 lands on i
  // = 2, between 0.34 and 0.52.
  std::size_t i = 0;
  while (i + 2 < TALK_TIMES.size() && x >= TALK_TIMES[i + 1]) ++i;
  const double u = (x - TALK_TIMES[i]) / (TALK_TIMES[i + 1] - TALK_TIMES[i]);
  const int n = static_cast<int>(i);
  return catmullRom(value(n - 1), value(n), value(n + 1), value(n + 2), u);
}

// Before the first apply a property jumps straight to its value. A later new target restarts the
// glide from what is shown at t, so retargeting mid-glide does not jump.
void MascotLayerAnimation::glideTo(Glide& glide, double value, double t) {
  if (!applied_) {
    glide = {value, value, -1e9};
    return;
  }
  if (glide.to == value) return;
  glide = {glide.at(t), value, t};
}

void MascotLayerAnimation::apply(const LayerAnimatedMascotImage& d, double now) {
  const double t = layerTime(now);

  // Static properties glide over the transition.
  if (!image_ || image_ != d.image) {
    // Pictures count as different by pointer; the old one cross-fades out only after the first
    // apply and only when there was one.
    if (applied_ && image_) {
      previousImage_ = image_;
      imageChange_ = t;
    }
    image_ = d.image;
  }
  glideTo(side_, d.side, t);
  glideTo(glowR_, d.glow.red, t);
  glideTo(glowG_, d.glow.green, t);
  glideTo(glowB_, d.glow.blue, t);
  glideTo(glowOpacity_, d.glowOpacity, t);
  glideTo(glowRadius_, d.glowRadius, t);

  // The float, rebuilt from where the picture is now.
  if (!lastReduceMotion || *lastReduceMotion != d.reduceMotion || !lastBusy || *lastBusy != d.busy) {
    lastReduceMotion = d.reduceMotion;
    lastBusy = d.busy;
    const double y0 = floatValue(t);
    const double a = d.reduceMotion ? FLOAT_AMPLITUDE_REDUCED : FLOAT_AMPLITUDE;
    const double half = d.busy ? FLOAT_HALF_CYCLE_BUSY : FLOAT_HALF_CYCLE;
    // The current offset as a fraction of the travel from -a to +a, clamped because a smaller new
    // amplitude may not reach it. The float restarts on its rising half at that phase; for
    // example, offset 0 gives p = 0.5.
    const double p = std::clamp((a + y0) / (2 * a), 0.0, 1.0);
    float_ = Float{a, half, t - p * half};
  }

  // The talk pulse, or the settle back to the natural size.
  if (!lastSpeaking || *lastSpeaking != d.speaking) {
    lastSpeaking = d.speaking;
    // This is read before talk_ is cleared, so the new pulse or settle starts from the shown
    // scale. With motion reduced or speech ended, a scale within 0.001 of 1 is simply left at 1.
    const double s0 = scaleValue(t);
    talk_.reset();
    if (d.speaking && !d.reduceMotion) {
      talk_ = Talk{TalkKind::pulse, s0, t};
    } else if (std::abs(s0 - 1) > 0.001) {
      talk_ = Talk{TalkKind::settle, s0, t};
    }
  }
  applied_ = true;

  // Sleep and wake: the clock stops on the current frame and goes on from it.
  const bool wantPaused = !d.awake;
  // Pausing stores the layer time, and waking sets base_ so the clock resumes there: frozen at 10
  // and woken at now = 50 gives base_ = 40.
  if (paused_ != wantPaused) {
    if (wantPaused) {
      frozen_ = now - base_;
    } else {
      base_ = now - frozen_;
    }
    paused_ = wantPaused;
  }
}

MascotLayerAnimation::Presented MascotLayerAnimation::presentedAt(double now) const {
  const double t = layerTime(now);
  Presented p;
  p.translationY = floatValue(t);
  p.scale = scaleValue(t);
  p.side = side_.at(t);
  p.glow = {glowR_.at(t), glowG_.at(t), glowB_.at(t)};
  p.glowOpacity = glowOpacity_.at(t);
  p.glowRadius = glowRadius_.at(t);
  p.image = image_;
  const double fade = (t - imageChange_) / STATIC_TRANSITION_SECONDS;
  if (previousImage_ && fade < 1) {
    p.previousImage = previousImage_;
    p.previousImageOpacity = 1 - std::clamp(fade, 0.0, 1.0);
  }
  return p;
}

// Once applied, the float always exists, so this is just whether the clock runs.
bool MascotLayerAnimation::animating(double /*now*/) const {
  return !paused_ && applied_;
}

}  // namespace viri
