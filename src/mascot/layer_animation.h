// The Dot picture's motion: a gentle float, a talking pulse of its scale while it
// speaks, a coloured glow, and a complete freeze while the mascot sleeps. Each new
// description is applied to the model; animations are rebuilt only when their inputs
// change, and a rebuilt one starts from where the picture is on screen, so nothing
// jumps. The model keeps its own clock: paused, it stands still and resumes on the
// frame where it stopped.
//
// Threading: main thread only. Lifetime: one per shown Dot picture; a new model
// starts with nothing applied.
#pragma once

#include <memory>
#include <optional>

#include "core/mascot_types.h"

namespace viri {

// A cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
struct TimingCurve {
  double x1, y1, x2, y2;
  [[nodiscard]] double at(double progress) const;
};

inline constexpr TimingCurve FLOAT_CURVE{0.37, 0.0, 0.63, 1.0};
inline constexpr TimingCurve EASE_OUT{0.0, 0.0, 0.58, 1.0};
inline constexpr TimingCurve EASE_DEFAULT{0.25, 0.1, 0.25, 1.0};
inline constexpr double STATIC_TRANSITION_SECONDS = 0.35;

struct LayerAnimatedMascotImage {
  std::shared_ptr<const DotMascotImage> image;
  double side = 0;
  RgbColor glow{0, 0, 0};
  double glowOpacity = 0;
  double glowRadius = 0;
  bool awake = true;
  bool speaking = false;
  bool busy = false;
  bool reduceMotion = false;
};

class MascotLayerAnimation {
 public:
  // What the picture shows at a moment: its offset and scale, its size and glow,
  // and during a change of picture the old one fading out.
  struct Presented {
    double translationY = 0;
    double scale = 1;
    double side = 0;
    RgbColor glow{0, 0, 0};
    double glowOpacity = 0;
    double glowRadius = 0;
    std::shared_ptr<const DotMascotImage> image;
    std::shared_ptr<const DotMascotImage> previousImage;
    double previousImageOpacity = 0;  // Falls from 1 to 0 over the change.
  };

  // `now` is the wall time in seconds (any monotonic origin).
  void apply(const LayerAnimatedMascotImage& description, double now);
  [[nodiscard]] Presented presentedAt(double now) const;
  [[nodiscard]] bool paused() const { return paused_; }
  // True while something moves (a float, a pulse, a transition) and the clock runs.
  [[nodiscard]] bool animating(double now) const;

  // What the last apply recorded; no value before the first.
  std::optional<bool> lastSpeaking;
  std::optional<bool> lastBusy;
  std::optional<bool> lastReduceMotion;

  // The float's amplitude and half-cycle as last built; for tests and drawing.
  struct Float {
    double amplitude = 0;
    double halfCycle = 0;
    double begin = 0;  // Layer time of its start, less the phase offset.
  };
  [[nodiscard]] const std::optional<Float>& floatAnimation() const { return float_; }

 private:
  enum class TalkKind { pulse, settle };
  struct Talk {
    TalkKind kind;
    double from;  // The scale it starts at.
    double begin;
  };
  // A property gliding from one value to another over the static transition.
  struct Glide {
    double from = 0;
    double to = 0;
    double begin = -1e9;
    [[nodiscard]] double at(double t) const;
  };

  [[nodiscard]] double layerTime(double now) const;
  [[nodiscard]] double floatValue(double t) const;
  [[nodiscard]] double scaleValue(double t) const;
  void glideTo(Glide& glide, double value, double t);

  // The layer clock: now - base_ while running, frozen_ while paused.
  bool paused_ = false;
  double base_ = 0;
  double frozen_ = 0;
  bool applied_ = false;

  std::shared_ptr<const DotMascotImage> image_;
  std::shared_ptr<const DotMascotImage> previousImage_;
  double imageChange_ = -1e9;
  Glide side_, glowR_, glowG_, glowB_, glowOpacity_, glowRadius_;
  std::optional<Float> float_;
  std::optional<Talk> talk_;
};

}  // namespace viri
