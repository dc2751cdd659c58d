/*
 * Advances the motion by clamped time steps and derives amplitude and eye openness from it. tick
 * eases energy and the speaking weight toward their targets at rate 1 - e^(-6 dt), amplitude adds
 * three summed sines to energy, and eyeOpen carves blinks out of a 5.2 s cycle.
 */
#include "mascot/mascot_motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace viri {

namespace {
constexpr double MAX_STEP = 1.0 / 15.0;
constexpr double BLINK_PERIOD = 5.2;
constexpr double BLINK_LENGTH = 0.18;

double blinkShape(double x) {
  if (x >= 0 && x < BLINK_LENGTH) return 1 - 0.88 * std::sin(std::numbers::pi * x / BLINK_LENGTH);
  return 1;
}
}  // namespace

void MascotMotion::tick(MascotActivityState state, Date date) {
  const Date reference = lastDate.value_or(date);
  double dt = (date - reference).count();
  lastDate = date;
  dt = std::clamp(dt, 0.0, MAX_STEP);
  if (dt == 0) return;
  time += dt;
  // At the 1/15 s cap f ≈ 0.33, so about a third of the remaining gap closes each step.
  const double f = 1 - std::exp(-6 * dt);
  energy += f * (targetEnergy(state) - energy);
  const double target = state == MascotActivityState::speaking ? 1.0 : 0.0;
  speaking += f * (target - speaking);
}

double MascotMotion::amplitude() const {
  const double t = time;
  const double wave = std::sin(7.3 * t) + 0.6 * std::sin(11.7 * t + 1.3) + 0.4 * std::sin(3.1 * t + 0.4);
  const double a = energy + wave * 0.5 * 0.22 * (0.4 + 0.6 * speaking);
  return std::max(std::min(a, 1.0), 0.0);
}

double MascotMotion::eyeOpen() const {
  const double r = std::fmod(time, BLINK_PERIOD);
  const auto n = static_cast<long long>(time / BLINK_PERIOD);
  double e = blinkShape(r);
  // Every third period (n % 3 == 2), a second blink starts 0.3 s after the first.
  if (n % 3 == 2) e = std::min(e, blinkShape(r - 0.3));
  return e;
}

}  // namespace viri
