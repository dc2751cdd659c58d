#include "platform/glib_scheduler.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace viri {

namespace {

struct Source {
  std::shared_ptr<TaskControl> control;
  Scheduler::Task task;
  bool repeating;
};

gboolean runSource(gpointer data) {
  auto* source = static_cast<Source*>(data);
  if (!source->control->live) return G_SOURCE_REMOVE;
  if (!source->repeating) source->control->live = false;
  // Keep the task alive while it runs, even if it cancels its own handle.
  auto control = source->control;
  auto task = source->task;
  task();
  return source->repeating && control->live ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void destroySource(gpointer data) {
  delete static_cast<Source*>(data);
}

TaskHandle addSource(double seconds, bool repeating, Scheduler::Task task) {
  auto control = std::make_shared<TaskControl>();
  const auto ms = static_cast<guint>(std::clamp(std::llround(seconds * 1000.0), 0LL, 0x7fffffffLL));
  const guint id = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, runSource,
                                      new Source{control, std::move(task), repeating}, destroySource);
  control->onCancel = [id] {
    // The source may already be gone if it ran as a one-shot.
    if (GSource* s = g_main_context_find_source_by_id(nullptr, id)) g_source_destroy(s);
  };
  return TaskHandle(control);
}

}  // namespace

double GlibScheduler::now() const {
  return static_cast<double>(g_get_monotonic_time()) / 1e6;
}

TaskHandle GlibScheduler::after(double seconds, Task task) {
  return addSource(std::max(0.0, seconds), false, std::move(task));
}

TaskHandle GlibScheduler::every(double interval, double /*tolerance*/, Task task) {
  // GLib has no per-timer tolerance; the timers here are short and cheap.
  return addSource(interval, true, std::move(task));
}

void postToMainLoop(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace viri
