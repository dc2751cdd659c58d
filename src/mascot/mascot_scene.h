// What the desktop mascot shows, as plain values: the state tint, when the Dot
// picture replaces the drawn mascot, how often the drawn mascot is redrawn, and the
// geometry of one frame of it. The toolkit code only paints these shapes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/local_config.h"
#include "mascot/mascot_motion.h"
#include "core/mascot_types.h"

namespace viri {

// The accent parsed from its stored text, cyan when it does not parse.
BorderAccent accentFromConfig(const std::string& borderAccent);

// Green while listening, amber while thinking, otherwise the accent.
RgbColor activeColor(MascotActivityState state, const std::string& borderAccent);

// The Dot picture is shown for the Dot agent with a character other than the orb,
// once the picture is there.
bool showsDotImage(const LocalVirirodadConfig& config, bool hasImage);

// Seconds between frames of the drawn mascot: 1/60 while busy unless the power
// saver is on, else 1/12 with reduced motion, else 1/30.
double frameInterval(MascotActivityState state, bool lowPower, bool reduceMotion);

struct ScenePoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScenePoint&) const = default;
};

struct SceneRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// One frame of the drawn mascot in canvas coordinates (origin top left, y down).
struct MascotFrame {
  ScenePoint center;
  RgbColor tint;
  double glowRadius = 0;
  double pulse = 1;  // The breathing and talking factor of every size, the scale aside.
  // Set when the drawn mascot is painted; otherwise the Dot picture is in use and
  // a ring is stroked around it while busy.
  bool procedural = true;
  std::optional<double> ringRadius;
  // The drawn mascot; lengths in canvas units.
  double bodyRadius = 0;
  double unit = 0;  // The size of one body unit: the body is 46 units in radius.
  SceneRect leftEye;
  SceneRect rightEye;
  double eyeCorner = 0;
  bool catchLights = false;
  ScenePoint leftCatchLight;
  ScenePoint rightCatchLight;
  ScenePoint mouthFrom;
  ScenePoint mouthControl;
  ScenePoint mouthTo;
  ScenePoint badge;
  RgbColor statusLight;
};

struct MascotFrameInput {
  double width = 0;
  double height = 0;
  double scale = 1;
  RgbColor tint;
  bool dotImageShown = false;
  MascotActivityState state = MascotActivityState::idle;
  bool verified = false;
};

MascotFrame describeMascotFrame(const MascotFrameInput& input, const MascotMotion& motion);

// The drawn mascot scaled about its centre so that its glow's radius falls on a
// half device pixel; the Dot picture's frame is returned unchanged. The glow, the
// largest shape, is painted from pictures made at half-pixel radii anyway; snapping
// the body and face with it makes every shape change at the same moments, so that
// breathing gives about half as many distinct frames, none more than a quarter of a
// pixel from its exact place.
MascotFrame snapToGlowSteps(MascotFrame frame, double deviceScale);

// What tells two frames of the drawn mascot apart: its sizes and places to half a
// pixel. Frames with the same look are painted alike. It is the look of the glow and
// the body, then the look of the face, which are painted apart.
std::vector<long long> frameLook(const MascotFrame& frame);
std::vector<long long> bodyLook(const MascotFrame& frame);
std::vector<long long> faceLook(const MascotFrame& frame);

// The frame of the drawn mascot the panel paints: described and snapped.
MascotFrame paintedFrame(const MascotFrameInput& input, const MascotMotion& motion, double deviceScale);

// How many frames of `interval` seconds after the motion's last tick the drawn
// mascot first looks different from now, at most `limit`. The motion advances on a
// copy, one frame at a time as the timeline would advance it, so that the timeline
// can sleep through the frames in between.
int framesUntilChange(MascotMotion motion, const MascotFrameInput& input, double interval, double deviceScale,
                      int limit);

// Advances the motion to `date` through each frame of `interval` seconds since its
// last tick (at most `limit` of them), as if the timeline had woken for every one.
void advanceThroughFrames(MascotMotion& motion, MascotActivityState state, MascotMotion::Date date, double interval,
                          int limit);

}  // namespace viri
