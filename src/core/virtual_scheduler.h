// A Scheduler whose clock moves only when a test says so. Due tasks run in order
// of their due time (then of their creation) as time advances, so timer-driven
// state machines are tested instantly and exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/scheduler.h"

namespace viri {

class VirtualScheduler final : public Scheduler {
 public:
  struct PendingInfo {
    double due;
    double interval;  // 0 for one-shot tasks.
    double tolerance;
  };

  explicit VirtualScheduler(std::chrono::system_clock::time_point wallStart = std::chrono::system_clock::time_point{
                                std::chrono::seconds{1'767'225'600}});

  [[nodiscard]] double now() const override { return now_; }
  [[nodiscard]] std::chrono::system_clock::time_point wallNow() const override;
  TaskHandle after(double seconds, Task task) override;
  TaskHandle every(double interval, double tolerance, Task task) override;

  // Runs every task due up to now + seconds, then leaves the clock there.
  void advanceBy(double seconds);
  // Runs tasks due right now (posted ones included) without moving the clock.
  void runUntilIdle() { advanceBy(0.0); }
  [[nodiscard]] std::vector<PendingInfo> pending() const;

 private:
  struct Entry {
    double due;
    std::uint64_t seq;
    double interval;
    double tolerance;
    std::shared_ptr<TaskControl> control;
    std::shared_ptr<Task> task;
  };
  TaskHandle add(double delay, double interval, double tolerance, Task task);

  double now_ = 0.0;
  std::uint64_t nextSeq_ = 0;
  std::chrono::system_clock::time_point wallStart_;
  std::vector<Entry> entries_;
};

}  // namespace viri
