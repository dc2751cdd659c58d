// The mascot's motion: one per drawn mascot, advanced once per frame. Energy and
// the speaking weight follow the activity state smoothly; amplitude flutters like
// speech around the energy; the eyes blink every 5.2 s, twice every third time.
//
// Threading: main thread only. Lifetime: kept by its view for as long as the view
// lives and never reset; time only advances through tick().
#pragma once

#include <chrono>
#include <optional>

#include "core/mascot_types.h"

namespace viri {

class MascotMotion {
 public:
  using Date = std::chrono::time_point<std::chrono::steady_clock, std::chrono::duration<double>>;

  // Advances to the frame's date. The first tick, and one dated at or before the
  // previous, advance nothing; a gap longer than 1/15 s counts as 1/15 s, so a
  // paused timeline never makes the mascot jump.
  void tick(MascotActivityState state, Date date);

  [[nodiscard]] double amplitude() const;  // 0 to 1.
  [[nodiscard]] double eyeOpen() const;    // 0.12 to 1; 1 is fully open.

  double time = 0.0;
  double energy = 0.18;
  double speaking = 0.0;
  std::optional<Date> lastDate;
};

}  // namespace viri
