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

}  // namespace viri
