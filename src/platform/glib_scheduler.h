// Scheduler on the GLib main loop: timers are g_timeout sources, time is the
// monotonic clock. Main thread only.
#pragma once

#include <functional>

#include "core/scheduler.h"

namespace viri {

class GlibScheduler final : public Scheduler {
 public:
  [[nodiscard]] double now() const override;
  [[nodiscard]] std::chrono::system_clock::time_point wallNow() const override {
    return std::chrono::system_clock::now();
  }
  TaskHandle after(double seconds, Task task) override;
  TaskHandle every(double interval, double tolerance, Task task) override;
};

// Runs the task on the main loop; callable from any thread.
void postToMainLoop(std::function<void()> task);

}  // namespace viri
