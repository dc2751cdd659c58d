// The cost of one frame of the drawn mascot at scale 1.0: motion, geometry and
// painting into a 164 x 164 picture, as the panel draws it.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include "mascot/mascot_motion.h"
#include "mascot/mascot_scene.h"
#include "platform/mascot_painter.h"

namespace {

void drawnMascotFrame(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 164, 164);
  viri::MascotPainter painter;
  viri::MascotMotion motion;
  double t = 0;
  const auto activity = static_cast<viri::MascotActivityState>(state.range(0));
  for (auto _ : state) {
    t += 1.0 / 60;
    motion.tick(activity, viri::MascotMotion::Date(std::chrono::duration<double>(t)));
    const auto frame = viri::describeMascotFrame(
        {164, 164, 1.0, viri::activeColor(activity, "cyan"), false, activity, true}, motion);
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    painter.paint(cr, frame);
    cairo_destroy(cr);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(drawnMascotFrame)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
