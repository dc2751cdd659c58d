// Paints one frame of the drawn mascot with Cairo. What only grows and shrinks with
// the pulse (the glow's gradient, the body with its sheen and status badge) is drawn
// once per size, in half-pixel steps of its radius, and copied unscaled from then on;
// the eyes and the mouth are drawn each time.
//
// Threading: main thread only. Lifetime: owned by the view that draws with it.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <list>
#include <utility>

#include "mascot/mascot_scene.h"

namespace viri {

class MascotPainter {
 public:
  MascotPainter();
  MascotPainter(const MascotPainter&) = delete;
  MascotPainter& operator=(const MascotPainter&) = delete;

  void paint(cairo_t* cr, const MascotFrame& frame);
  // The two parts of paint: the glow with the body (or the ring of the Dot
  // picture), then the face over it.
  void paintBody(cairo_t* cr, const MascotFrame& frame);
  static void paintFace(cairo_t* cr, const MascotFrame& frame);

 private:
  // Pictures of one layer by size; the least recently used go first.
  class LayerCache {
   public:
    using Draw = void (*)(cairo_t* cr, double radius, const RgbColor& color);
    LayerCache(Draw draw, double reach) : draw_(draw), reach_(reach) {}
    LayerCache(const LayerCache&) = delete;
    LayerCache& operator=(const LayerCache&) = delete;
    ~LayerCache() { clear(); }
    // Copies the layer for this radius (in drawing units) centred on the point.
    void paint(cairo_t* cr, ScenePoint center, double radius, const RgbColor& color, double deviceScale);
    void clear();

   private:
    struct Entry {
      std::int64_t halfPixels;
      cairo_surface_t* surface;
    };
    Draw draw_;
    double reach_;  // How far the layer reaches, in body radii.
    RgbColor color_{-1, -1, -1};
    double deviceScale_ = 0;
    std::list<Entry> entries_;
  };
  LayerCache glow_;
  LayerCache body_;
};

}  // namespace viri
