/*
 * Turns configuration and motion into plain frame values. describeMascotFrame lays out the drawn
 * mascot's glow, body, eyes, mouth and badge from a MascotMotion, snapToGlowSteps rescales them
 * about the centre, and the look functions round the result to half pixels. framesUntilChange and
 * advanceThroughFrames use those looks so the timeline can skip frames that would look unchanged,
 * while the motion is still ticked as if each frame were drawn.
 */
#include "mascot/mascot_scene.h"

#include <algorithm>
#include <cmath>

namespace viri {

BorderAccent accentFromConfig(const std::string& borderAccent) {
  return borderAccentFromRaw(borderAccent).value_or(BorderAccent::cyan);
}

RgbColor activeColor(MascotActivityState state, const std::string& borderAccent) {
  switch (state) {
    case MascotActivityState::listening:
      return {0.21, 0.92, 0.58};
    case MascotActivityState::thinking:
      return {0.98, 0.74, 0.26};
    case MascotActivityState::idle:
    case MascotActivityState::speaking:
      break;
  }
  return color(accentFromConfig(borderAccent));
}

bool showsDotImage(const LocalVirirodadConfig& config, bool hasImage) {
  return config.selectedAssistantId == "ravo" && config.selectedDotMascot != "orb" && hasImage;
}

double frameInterval(MascotActivityState state, bool lowPower, bool reduceMotion) {
  if (state != MascotActivityState::idle && !lowPower) return 1.0 / 60.0;
  return reduceMotion ? 1.0 / 12.0 : 1.0 / 30.0;
}

MascotFrame describeMascotFrame(const MascotFrameInput& in, const MascotMotion& motion) {
  MascotFrame f;
  f.center = {in.width / 2, in.height / 2};
  f.tint = in.tint;
  const double amp = motion.amplitude();
  // Breathing swings ±4.5 % at 2.4 rad/s, and speech adds up to 16 % weighted by amplitude and the
  // speaking weight, so pulse stays between 0.955 and 1.205.
  const double pulse = 1 + 0.045 * std::sin(2.4 * motion.time) + 0.16 * amp * motion.speaking;
  const double s = in.scale * pulse;
  f.pulse = pulse;
  f.glowRadius = 58 * s;
  // For the Dot picture only the glow and, when not idle, a ring are needed; procedural false
  // makes snapToGlowSteps leave this frame alone.
  if (in.dotImageShown) {
    f.procedural = false;
    if (in.state != MascotActivityState::idle) f.ringRadius = 52 * s;
    return f;
  }
  f.bodyRadius = 50 * s;
  // k converts body units to canvas units: the body is 46 units in radius, so a radius of 50·s
  // with s = 1 gives k ≈ 1.087.
  const double k = f.bodyRadius / 46;
  f.unit = k;
  auto at = [&](double x, double y) { return ScenePoint{f.center.x + x * k, f.center.y + y * k}; };

  const double e = motion.eyeOpen();
  const double glance = 1.2 * std::sin(0.7 * motion.time);
  // Eye height is 19 units when open and shrinks with the blink, but never below 2; corners round
  // at half the height, at most 5.5.
  const double h = std::max(19 * e, 2.0);
  const double r = std::min(h / 2, 5.5);
  const double top = -2.5 - h / 2;
  f.leftEye = {at(glance - 16, top).x, at(0, top).y, 11 * k, h * k};
  f.rightEye = {at(glance + 5, top).x, at(0, top).y, 11 * k, h * k};
  f.eyeCorner = r * k;
  f.catchLights = e > 0.6;
  f.leftCatchLight = at(glance - 9.5, -8);
  f.rightCatchLight = at(glance + 11.5, -8);
  f.mouthFrom = at(-9, 17);
  f.mouthTo = at(9, 17);
  f.mouthControl = at(0, 24 + 7 * amp * motion.speaking);
  f.badge = at(32, -34);
  f.statusLight = in.verified ? RgbColor{0.12, 0.71, 0.48} : RgbColor{0.98, 0.65, 0.14};
  return f;
}

MascotFrame snapToGlowSteps(MascotFrame f, double deviceScale) {
  if (!f.procedural || !(f.glowRadius > 0) || !(deviceScale > 0)) return f;
  // Rounds the radius to the nearest half device pixel: with deviceScale 2 and radius 61.3, 61.3·4
  // = 245.2 rounds to 245, giving 61.25 and k ≈ 0.9992.
  const double snapped = std::round(f.glowRadius * deviceScale * 2) / (deviceScale * 2);
  // A radius under a quarter device pixel rounds to 0, and the frame is then left as described.
  if (!(snapped > 0)) return f;
  const double k = snapped / f.glowRadius;
  auto point = [&](ScenePoint p) {
    return ScenePoint{f.center.x + (p.x - f.center.x) * k, f.center.y + (p.y - f.center.y) * k};
  };
  auto rect = [&](SceneRect r) {
    const ScenePoint origin = point({r.x, r.y});
    return SceneRect{origin.x, origin.y, r.width * k, r.height * k};
  };
  f.glowRadius = snapped;
  f.pulse *= k;
  f.bodyRadius *= k;
  f.unit *= k;
  f.leftEye = rect(f.leftEye);
  f.rightEye = rect(f.rightEye);
  f.eyeCorner *= k;
  f.leftCatchLight = point(f.leftCatchLight);
  f.rightCatchLight = point(f.rightCatchLight);
  f.mouthFrom = point(f.mouthFrom);
  f.mouthControl = point(f.mouthControl);
  f.mouthTo = point(f.mouthTo);
  f.badge = point(f.badge);
  return f;
}

namespace {
// Doubling before rounding keeps half-pixel precision; for example, 10.26 becomes 21.
long long halfPixels(double v) {
  return static_cast<long long>(std::llround(v * 2));
}
}  // namespace

std::vector<long long> bodyLook(const MascotFrame& f) {
  return {halfPixels(f.glowRadius), halfPixels(f.bodyRadius)};
}

std::vector<long long> faceLook(const MascotFrame& f) {
  return {halfPixels(f.bodyRadius),     halfPixels(f.leftEye.x),      halfPixels(f.leftEye.y),
          halfPixels(f.leftEye.height), halfPixels(f.mouthControl.y), f.catchLights ? 1 : 0};
}

std::vector<long long> frameLook(const MascotFrame& f) {
  auto look = bodyLook(f);
  const auto face = faceLook(f);
  look.insert(look.end(), face.begin(), face.end());
  return look;
}

MascotFrame paintedFrame(const MascotFrameInput& input, const MascotMotion& motion, double deviceScale) {
  return snapToGlowSteps(describeMascotFrame(input, motion), deviceScale);
}

int framesUntilChange(MascotMotion motion, const MascotFrameInput& input, double interval, double deviceScale,
                      int limit) {
  // Without a previous tick, or with no positive interval, there is nothing to project, so the
  // answer is the next frame.
  if (!motion.lastDate || !(interval > 0)) return 1;
  const auto now = frameLook(paintedFrame(input, motion, deviceScale));
  const MascotMotion::Date start = *motion.lastDate;
  for (int frames = 1; frames < limit; ++frames) {
    // Ticks are dated from the last tick in whole frames, as advanceThroughFrames would feed them;
    // motion is a by-value copy, so the caller's motion is untouched.
    motion.tick(input.state, start + std::chrono::duration<double>(frames * interval));
    if (frameLook(paintedFrame(input, motion, deviceScale)) != now) return frames;
  }
  // If nothing changes within the limit, the limit is reported; a limit under 1 still reports one
  // frame.
  return std::max(limit, 1);
}

void advanceThroughFrames(MascotMotion& motion, MascotActivityState state, MascotMotion::Date date, double interval,
                          int limit) {
  if (motion.lastDate && interval > 0) {
    const std::chrono::duration<double> step(interval);
    // Steps one frame at a time while more than a frame and a half remains, so the last gap before
    // date ends up between half a frame and 1.5 frames and the final tick covers it; each tick is
    // still capped at 1/15 s.
    for (int i = 0; i < limit && *motion.lastDate + 1.5 * step < date; ++i) motion.tick(state, *motion.lastDate + step);
  }
  motion.tick(state, date);
}

}  // namespace viri
