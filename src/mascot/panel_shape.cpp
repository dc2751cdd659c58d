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

// A row's covered span, empty when lo >= hi.
struct Span {
  double lo = 0;
  double hi = 0;
};

// The part of the row from y1 to y2 inside the disc along the row's whole height.
Span discSpanInside(double cx, double cy, double r, double y1, double y2) {
  const double farthest = std::max(std::abs(y1 - cy), std::abs(y2 - cy));
  if (farthest >= r) return {};
  const double half = std::sqrt(r * r - farthest * farthest);
  return {cx - half, cx + half};
}

Span meet(Span a, Span b) { return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)}; }

// Adds the row's spans in device pixels, merged where they overlap, so that a row is
// one rectangle wherever its parts touch.
void addRow(std::vector<ShapeRect>& out, const PanelParts& parts, std::vector<Span> spans, int row, int scale) {
  std::erase_if(spans, [](const Span& s) { return !(s.hi > s.lo); });
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && s.lo <= merged.back().hi) {
      merged.back().hi = std::max(merged.back().hi, s.hi);
    } else {
      merged.push_back(s);
    }
  }
  for (const Span& s : merged) {
    // Inward to whole pixels: a pixel only partly covered would show what the window
    // holds there instead of the screen beneath.
    const int left = static_cast<int>(std::ceil(std::max(s.lo, 0.0) * scale));
    const int right = static_cast<int>(std::floor(std::min(s.hi, parts.panelWidth) * scale));
    if (right > left) out.push_back({left, row, right - left, 1});
  }
}

// A capsule's rounded outline (ends of half its height) in the row from y1 to y2:
// its straight middle spans the whole height, its round ends what they hold there.
Span capsuleSpanInside(const SceneRect& r, double y1, double y2) {
  if (!(r.width > 0) || !(r.height > 0) || y1 < r.y || y2 > r.y + r.height) return {};
  const double radius = std::min(r.width, r.height) / 2;
  const double cy = r.y + r.height / 2;
  const Span left = discSpanInside(r.x + radius, cy, radius, y1, y2);
  const Span right = discSpanInside(r.x + r.width - radius, cy, radius, y1, y2);
  return {left.hi > left.lo ? left.lo : r.x + radius, right.hi > right.lo ? right.hi : r.x + r.width - radius};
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

std::vector<ShapeRect> solidPanelShape(const PanelParts& parts, int deviceScale) {
  const int scale = std::max(deviceScale, 1);
  std::vector<ShapeRect> out;
  const SceneRect& m = parts.mascot;
  const double cx = m.x + m.width / 2;
  const double cy = m.y + m.height / 2;
  // The body's radius is 50 body units times the scale and the breath, which runs
  // from 4.5 % under to 20.5 % over; the drawn glow may round it half a unit either
  // way, and to 4.5 % over when the mascot does not speak. The badge, 12 units wide
  // about (32, -34) in units of a 46th of the radius,
  // scales with the body about the centre, so the part that both its smallest and
  // its largest discs cover is covered all the way between.
  double body = 0;
  double smallest = 0;
  double largest = 0;
  if (parts.mascotScale) {
    body = 50 * *parts.mascotScale;
    smallest = body * (1 - 0.045) - 0.5;
    largest = body * (1 + 0.045 + (parts.mascotSpeaking ? 0.16 : 0)) + 0.5;
  }
  auto badge = [&](double radius, double y1, double y2) {
    const double k = radius / 46;
    return discSpanInside(cx + 32 * k, cy - 34 * k, 12 * k, y1, y2);
  };
  const int rows = static_cast<int>(std::ceil(parts.panelHeight * scale));
  for (int row = 0; row < rows; ++row) {
    const double y1 = static_cast<double>(row) / scale;
    const double y2 = static_cast<double>(row + 1) / scale;
    std::vector<Span> spans;
    if (parts.mascotScale && smallest > 0) {
      spans.push_back(discSpanInside(cx, cy, smallest, y1, y2));
      spans.push_back(meet(badge(smallest, y1, y2), badge(largest, y1, y2)));
    } else if (!parts.mascotScale && m.width > 0 && m.height > 0 && y1 >= m.y + PICTURE_FLOAT_REACH &&
               y2 <= m.y + m.height - PICTURE_FLOAT_REACH) {
      spans.push_back({m.x, m.x + m.width});
    }
    if (parts.bubble) spans.push_back(capsuleSpanInside(*parts.bubble, y1, y2));
    if (parts.capsule) spans.push_back(capsuleSpanInside(*parts.capsule, y1, y2));
    addRow(out, parts, std::move(spans), row, scale);
  }
  return out;
}

}  // namespace viri
