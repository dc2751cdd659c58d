/*
 * Paints the mascot's glow, body and face with Cairo, keeping the glow and the body as image
 * surfaces per size. paint calls paintBody, which copies the glow's picture and then either the
 * body's picture or, for a frame that is not procedural, a tinted ring, and then calls paintFace
 * for procedural frames only. Each LayerCache keys its pictures by the radius in device
 * half-pixels, keeps the most recently used first, and drops them all when the colour or the
 * device scale changes. The eyes, catch lights and mouth are built as paths anew on every frame.
 */
#include "platform/mascot_painter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace viri {

namespace {
constexpr double TAU = 2 * std::numbers::pi;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // The corner radius is capped at half the width and height so the four arcs cannot overlap:
  // w=10, h=4, r=5 gives r=2.
  r = std::min({r, w / 2, h / 2});
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// Device pixels per drawing unit: the surface's x scale times the length of the matrix's x axis,
// never below 1; a device scale of 2 under a 1.5 zoom gives 3.
double deviceScaleOf(cairo_t* cr) {
  double sx = 1;
  double sy = 1;
  cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return std::max(1.0, sx * std::hypot(m.xx, m.yx));
}

// Each layer keeps at most this many sizes; the least recently used is destroyed past it.
constexpr std::size_t MAX_SIZES = 48;

// The glow: a radial gradient from the tint at 0.32 through 0.06 to nothing.
void drawGlow(cairo_t* c, double radius, const RgbColor& tint) {
  cairo_pattern_t* g = cairo_pattern_create_radial(0, 0, 4, 0, 0, radius);
  cairo_pattern_add_color_stop_rgba(g, 0, tint.red, tint.green, tint.blue, 0.32);
  cairo_pattern_add_color_stop_rgba(g, 0.5, tint.red, tint.green, tint.blue, 0.06);
  cairo_pattern_add_color_stop_rgba(g, 1, tint.red, tint.green, tint.blue, 0);
  cairo_arc(c, 0, 0, radius, 0, TAU);
  cairo_set_source(c, g);
  cairo_fill(c);
  cairo_pattern_destroy(g);
}

// The body with its gradient and sheen, and the status badge.
void drawBody(cairo_t* c, double radius, const RgbColor& statusLight) {
  // Every shape is laid out for a body of radius 46 and scaled by k.
  const double k = radius / 46;
  cairo_pattern_t* fill = cairo_pattern_create_linear(-27.6 * k, -36.8 * k, 32.2 * k, 41.4 * k);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0.36, 0.94, 1.0);
  cairo_pattern_add_color_stop_rgb(fill, 0.38, 0.0, 0.78, 0.94);
  cairo_pattern_add_color_stop_rgb(fill, 1.0, 0.04, 0.5, 0.72);
  cairo_arc(c, 0, 0, radius, 0, TAU);
  cairo_set_source(c, fill);
  // The circle stays as the path so the sheen fills the same disc.
  cairo_fill_preserve(c);
  cairo_pattern_destroy(fill);
  cairo_pattern_t* sheen = cairo_pattern_create_radial(-12.9 * k, -18.4 * k, 0, -12.9 * k, -18.4 * k, 41.4 * k);
  cairo_pattern_add_color_stop_rgba(sheen, 0, 1, 1, 1, 0.6);
  cairo_pattern_add_color_stop_rgba(sheen, 1, 1, 1, 1, 0);
  cairo_set_source(c, sheen);
  cairo_fill(c);
  cairo_pattern_destroy(sheen);
  cairo_arc(c, 32 * k, -34 * k, 12 * k, 0, TAU);
  cairo_set_source_rgba(c, 1, 1, 1, 0.92);
  cairo_fill(c);
  cairo_arc(c, 32 * k, -34 * k, 8.5 * k, 0, TAU);
  cairo_set_source_rgb(c, statusLight.red, statusLight.green, statusLight.blue);
  cairo_fill(c);
}
}  // namespace

// The glow's gradient ends at its radius, so its picture reaches 1.0 radii; the body's picture
// reaches 47/46.
MascotPainter::MascotPainter() : glow_(drawGlow, 1.0), body_(drawBody, 47.0 / 46.0) {}

void MascotPainter::LayerCache::clear() {
  for (auto& e : entries_) cairo_surface_destroy(e.surface);
  entries_.clear();
}

void MascotPainter::LayerCache::paint(cairo_t* cr, ScenePoint center, double radius, const RgbColor& color,
                                      double deviceScale) {
  // Every kept picture was drawn in the old colour at the old scale, so none can be reused.
  if (!(color == color_) || deviceScale != deviceScale_) {
    clear();
    color_ = color;
    deviceScale_ = deviceScale;
  }
  // The key is the radius in device half-pixels: radius 23.3 at scale 2 is 93.2, kept as 93, drawn
  // at 46.5 pixels.
  const auto halfPixels = static_cast<std::int64_t>(std::lround(radius * deviceScale * 2));
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.halfPixels == halfPixels; });
  if (it == entries_.end()) {
    const double pixelRadius = static_cast<double>(halfPixels) / 2;
    // For the glow at 46.5 pixels, half is ceil(46.5)+1 = 48, a 96 by 96 surface with the centre
    // at (48, 48).
    const int half = static_cast<int>(std::ceil(pixelRadius * reach_)) + 1;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * half, 2 * half);
    cairo_t* c = cairo_create(surface);
    cairo_translate(c, half, half);
    draw_(c, pixelRadius, color);
    cairo_destroy(c);
    entries_.push_front({halfPixels, surface});
    if (entries_.size() > MAX_SIZES) {
      cairo_surface_destroy(entries_.back().surface);
      entries_.pop_back();
    }
    it = entries_.begin();
  } else if (it != entries_.begin()) {
    // A hit moves to the front, so the back is always the least recently used.
    entries_.splice(entries_.begin(), entries_, it);
    it = entries_.begin();
  }
  const double half = cairo_image_surface_get_width(it->surface) / 2.0;
  cairo_save(cr);
  cairo_translate(cr, center.x, center.y);
  // Undoing the device scale maps one picture pixel to one device pixel, so the copy is not
  // resampled.
  cairo_scale(cr, 1 / deviceScale, 1 / deviceScale);
  cairo_set_source_surface(cr, it->surface, -half, -half);
  cairo_paint(cr);
  cairo_restore(cr);
}

void MascotPainter::paintFace(cairo_t* cr, const MascotFrame& f) {
  const double k = f.unit;
  // A quarter of a pixel is finer than the eye can tell on shapes this small, and
  // flattens their curves into a fraction of the segments.
  cairo_save(cr);
  cairo_set_tolerance(cr, 0.25);
  cairo_set_source_rgb(cr, 0.04, 0.07, 0.19);
  roundedRect(cr, f.leftEye.x, f.leftEye.y, f.leftEye.width, f.leftEye.height, f.eyeCorner);
  roundedRect(cr, f.rightEye.x, f.rightEye.y, f.rightEye.width, f.rightEye.height, f.eyeCorner);
  cairo_fill(cr);
  if (f.catchLights) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    // A new sub-path keeps each arc from being joined by a line to the point before it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, f.leftCatchLight.x, f.leftCatchLight.y, 2.2 * k, 0, TAU);
    cairo_new_sub_path(cr);
    cairo_arc(cr, f.rightCatchLight.x, f.rightCatchLight.y, 2.2 * k, 0, TAU);
    cairo_fill(cr);
  }
  // The mouth: the quadratic curve as its cubic equivalent.
  const ScenePoint p0 = f.mouthFrom;
  const ScenePoint c = f.mouthControl;
  const ScenePoint p2 = f.mouthTo;
  cairo_move_to(cr, p0.x, p0.y);
  // The cubic's controls are two thirds of the way from each end to the quadratic's control: ends
  // (0,0) and (6,0) with control (3,3) give (2,2) and (4,2).
  cairo_curve_to(cr, p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y), p2.x + 2.0 / 3 * (c.x - p2.x),
                 p2.y + 2.0 / 3 * (c.y - p2.y), p2.x, p2.y);
  cairo_set_source_rgb(cr, 0.04, 0.07, 0.19);
  cairo_set_line_width(cr, 4 * k);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 10);
  cairo_stroke(cr);
  // Restoring drops the tolerance and stroke settings so they do not reach later drawing.
  cairo_restore(cr);
}

void MascotPainter::paint(cairo_t* cr, const MascotFrame& f) {
  paintBody(cr, f);
  if (f.procedural) paintFace(cr, f);
}

void MascotPainter::paintBody(cairo_t* cr, const MascotFrame& f) {
  const double deviceScale = deviceScaleOf(cr);
  glow_.paint(cr, f.center, f.glowRadius, f.tint, deviceScale);
  // A frame that is not procedural gets the glow and at most a ring, never the body.
  if (!f.procedural) {
    if (f.ringRadius) {
      cairo_arc(cr, f.center.x, f.center.y, *f.ringRadius, 0, TAU);
      cairo_set_source_rgba(cr, f.tint.red, f.tint.green, f.tint.blue, 0.65);
      cairo_set_line_width(cr, 2.2);
      cairo_stroke(cr);
    }
    return;
  }
  body_.paint(cr, f.center, f.bodyRadius, f.statusLight, deviceScale);
}

}  // namespace viri
