// Time for everything that waits: one-shot delays, repeating timers with a
// tolerance, and tasks posted to run after the current work. Pure code never reads
// the clock itself; it is handed a Scheduler. The GLib implementation runs tasks on
// the main loop, the virtual one runs them as a test advances time.
//
// Threading: a Scheduler and its handles are used on the main thread only.
// Lifetimes: a TaskHandle cancels its task when destroyed, so a timer is simply a
// member of its owner. A task that must outlive its creator is detached.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace viri {

// Shared between a handle and the scheduler that runs the task.
struct TaskControl {
  bool live = true;
  std::function<void()> onCancel;  // Frees the scheduler's side early; may be empty.
};

class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<TaskControl> control) : control_(std::move(control)) {}
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;
  TaskHandle(TaskHandle&& other) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
      cancel();
      control_ = std::move(other.control_);
    }
    return *this;
  }
  ~TaskHandle() { cancel(); }

  void cancel() {
    if (control_ && control_->live) {
      control_->live = false;
      if (auto fn = std::move(control_->onCancel)) fn();
    }
    control_.reset();
  }
  // Lets the task run even after this handle is gone.
  void detach() { control_.reset(); }
  // True while a one-shot task has not run yet, or a repeating one is not cancelled.
  [[nodiscard]] bool pending() const { return control_ && control_->live; }

 private:
  std::shared_ptr<TaskControl> control_;
};

class Scheduler {
 public:
  using Task = std::function<void()>;
  virtual ~Scheduler() = default;

  // Monotonic seconds; only differences mean anything.
  [[nodiscard]] virtual double now() const = 0;
  // Wall-clock time, for time stamps that are written down.
  [[nodiscard]] virtual std::chrono::system_clock::time_point wallNow() const = 0;

  virtual TaskHandle after(double seconds, Task task) = 0;
  // The first run is one interval from now. The tolerance lets the system group
  // wake-ups; the task may run up to that much late.
  virtual TaskHandle every(double interval, double tolerance, Task task) = 0;

  // Runs the task after the current work, as a posted main-loop task.
  void post(Task task) { after(0.0, std::move(task)).detach(); }
};

// Wraps a callback so that it does nothing once its owner is gone.
template <class Owner, class Fn>
auto weakly(const std::shared_ptr<Owner>& owner, Fn fn) {
  return [weak = std::weak_ptr<Owner>(owner), fn = std::move(fn)](auto&&... args) {
    if (auto strong = weak.lock()) fn(*strong, std::forward<decltype(args)>(args)...);
  };
}

}  // namespace viri
