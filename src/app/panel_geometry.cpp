/*
 * Places the panel inside the visible frame. A given position is kept, and a missing one defaults
 * to near the frame's bottom right; either is then clamped to keep a margin from the edges. Launch
 * and screen changes share this rule.
 */
#include "app/panel_geometry.h"

#include <algorithm>

namespace viri {

namespace {
constexpr double RIGHT_GAP = 24;
constexpr double BOTTOM_GAP = 36;
constexpr double MIN_MARGIN = 16;
// Used as the frame when there is no main screen.
constexpr ScreenRect NO_SCREEN_FRAME{0, 0, 1440, 900};
}  // namespace

namespace {
ScreenPoint placeWithin(std::optional<double> posX, std::optional<double> posY, std::optional<ScreenRect> visibleFrame) {
  const ScreenRect f = visibleFrame.value_or(NO_SCREEN_FRAME);
  const double right = f.x + f.width;
  const double top = f.y + f.height;
  // The lower bound first, so that on a very small frame the upper bound wins.
  double x = posX.value_or(right - PANEL_WIDTH - RIGHT_GAP);
  // With the fallback frame and no stored x: 1440 − 320 − 24 = 1096, which lies within [16, 1104],
  // so it stays.
  x = std::min(std::max(x, MIN_MARGIN), right - PANEL_WIDTH - MIN_MARGIN);
  double y = posY.value_or(f.y + BOTTOM_GAP);
  y = std::min(std::max(y, MIN_MARGIN), top - PANEL_HEIGHT - MIN_MARGIN);
  return {x, y};
}
}  // namespace

ScreenPoint panelOriginAtLaunch(const LocalVirirodadConfig& config, std::optional<ScreenRect> visibleFrame) {
  return placeWithin(config.posX, config.posY, visibleFrame);
}

ScreenPoint panelOriginKeptOnScreen(ScreenPoint origin, std::optional<ScreenRect> visibleFrame) {
  return placeWithin(origin.x, origin.y, visibleFrame);
}

}  // namespace viri
