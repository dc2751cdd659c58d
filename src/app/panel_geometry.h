// Where the mascot panel stands at launch. Coordinates have their origin at the
// bottom left of the main screen with y growing upwards, and a window's origin is
// its bottom-left corner; the platform layer converts at its boundary.
#pragma once

#include <optional>

#include "config/local_config.h"

namespace viri {

struct ScreenPoint {
  double x = 0;
  double y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

struct ScreenRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

inline constexpr double PANEL_WIDTH = 320;
inline constexpr double PANEL_HEIGHT = 280;

// visibleFrame is the main screen without panels and docks; no value when there is
// no main screen.
ScreenPoint panelOriginAtLaunch(const LocalVirirodadConfig& config, std::optional<ScreenRect> visibleFrame);

// Where the panel goes when monitors are added, removed or resized while it stands
// at origin: by the same rule as at launch, with its present place as the stored one.
ScreenPoint panelOriginKeptOnScreen(ScreenPoint origin, std::optional<ScreenRect> visibleFrame);

}  // namespace viri
