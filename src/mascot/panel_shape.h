// The parts of the mascot panel that are drawn, as rectangles in the panel's
// logical units: the shape the window takes so that clicks on its clear pixels
// reach the windows below, and, without a compositing manager, so that those pixels
// are not shown at all. Pure values; the toolkit code only applies them.
#pragma once

#include <optional>
#include <vector>

#include "mascot/mascot_scene.h"

namespace viri {

struct ShapeRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const ShapeRect&) const = default;
};

// Where the drawn parts stand in the panel (origin top left, y down).
struct PanelParts {
  // The drawn mascot's scale, or none when the mascot is a picture.
  std::optional<double> mascotScale;
  // The drawn mascot speaks: its breath then runs larger.
  bool mascotSpeaking = false;
  double panelWidth = 0;
  double panelHeight = 0;
  // The mascot's square. With a reach, the mascot is drawn within that radius of the
  // square's centre; without one, anywhere in the square.
  SceneRect mascot;
  std::optional<double> mascotReach;
  std::optional<SceneRect> bubble;   // While the subtitle is shown.
  std::optional<SceneRect> capsule;  // While the command capsule is open.
};

// How far from its centre the drawn mascot ever paints at this scale: its status
// badge, the part farthest out, at the largest breath and voice. The shape follows
// this bound rather than each frame, so that it changes only with the scale.
double drawnMascotReach(double mascotScale);

// The bubble's and the capsule's shadows, beyond their outlines.
inline constexpr double BUBBLE_SHADOW_REACH = 11;
inline constexpr double CAPSULE_SHADOW_REACH = 14;

// The drawn parts as rectangles, rounded outwards to whole units and cut to the
// panel: the bubble and the capsule with their shadows, and the mascot as its square,
// or as a stack of bands about its disc when it has a reach.
std::vector<ShapeRect> panelShape(const PanelParts& parts);

// The float of the mascot's picture, up and down from its place.
inline constexpr double PICTURE_FLOAT_REACH = 4.5;

// What covers the screen beneath at every moment, for a screen without a compositing
// manager, where every pixel inside the window's shape hides what is beneath it: the
// drawn mascot's body and status badge as small as they ever breathe (the badge where
// it stands at both ends of its breath, which runs larger while the mascot speaks and
// for a second after), the picture less its float, and the bubble
// and the capsule by their rounded outlines, without glow or shadows. In device
// pixels (deviceScale to a unit): rows of one pixel, each cut to what is inside the
// outline along its whole height.
std::vector<ShapeRect> solidPanelShape(const PanelParts& parts, int deviceScale = 1);

}  // namespace viri
