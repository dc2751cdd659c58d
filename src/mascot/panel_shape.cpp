#include "mascot/panel_shape.h"

#include <algorithm>
#include <cmath>

namespace viri {

namespace {

// The disc is covered by bands this tall: fine enough that a band's corners cover
// little clear space, coarse enough that the shape stays a few dozen rectangles.
constexpr double DISC_BAND = 4;

void addRect(std::vector<ShapeRect>& out, const PanelParts& parts, double x1, double y1, double x2, double y2) {
  const int left = static_cast<int>(std::floor(std::max(x1, 0.0)));
  const int top = static_cast<int>(std::floor(std::max(y1, 0.0)));
  const int right = static_cast<int>(std::ceil(std::min(x2, parts.panelWidth)));
  const int bottom = static_cast<int>(std::ceil(std::min(y2, parts.panelHeight)));
  if (right > left && bottom > top) out.push_back({left, top, right - left, bottom - top});
}

void addGrown(std::vector<ShapeRect>& out, const PanelParts& parts, const SceneRect& r, double grow) {
  if (!(r.width > 0) || !(r.height > 0)) return;
  addRect(out, parts, r.x - grow, r.y - grow, r.x + r.width + grow, r.y + r.height + grow);
}

}  // namespace

double drawnMascotReach(double mascotScale) {
  // The badge's centre is (32, -34) body units from the centre, its radius 12; a body
  // unit is 50/46 of the scale. The breath adds 4.5 % and a full voice 16 %; half a
  // pixel of snapping and antialiasing make the last unit.
  const double badge = (std::hypot(32.0, 34.0) + 12) * 50 / 46;
  const double glow = 58;
  return std::max(badge, glow) * mascotScale * (1 + 0.045 + 0.16) + 1;
}

std::vector<ShapeRect> panelShape(const PanelParts& parts) {
  std::vector<ShapeRect> out;
  const SceneRect& m = parts.mascot;
  if (m.width > 0 && m.height > 0) {
    if (!parts.mascotReach) {
      addGrown(out, parts, m, 0);
    } else if (const double r = *parts.mascotReach; r > 0) {
      const double cx = m.x + m.width / 2;
      const double cy = m.y + m.height / 2;
      // Each band is as wide as the disc where it is widest: at the row nearest the
      // centre. The bands stay within the mascot's square.
      const double top = std::max(cy - r, m.y);
      const double bottom = std::min(cy + r, m.y + m.height);
      const int bands = static_cast<int>(std::ceil((bottom - top) / DISC_BAND));
      for (int i = 0; i < bands; ++i) {
        const double y1 = top + i * DISC_BAND;
        const double y2 = std::min(y1 + DISC_BAND, bottom);
        const double nearest = std::clamp(cy, y1, y2) - cy;
        const double half = std::sqrt(std::max(r * r - nearest * nearest, 0.0));
        addRect(out, parts, std::max(cx - half, m.x), y1, std::min(cx + half, m.x + m.width), y2);
      }
    }
  }
  if (parts.bubble) addGrown(out, parts, *parts.bubble, BUBBLE_SHADOW_REACH);
  if (parts.capsule) addGrown(out, parts, *parts.capsule, CAPSULE_SHADOW_REACH);
  return out;
}

}  // namespace viri
