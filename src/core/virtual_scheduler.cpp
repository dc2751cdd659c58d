/*
 * Keeps every task as an unsorted entry. On each advance it repeatedly drops cancelled entries and
 * runs the earliest due one, breaking ties by sequence number. A repeating entry is moved to its
 * next due time and given a fresh sequence number before its task runs, so it queues behind tasks
 * already due at that time.
 */
#include "core/virtual_scheduler.h"

#include <algorithm>
#include <stdexcept>

namespace viri {

namespace {
// A runaway loop of zero-delay tasks would otherwise hang a test forever.
constexpr std::uint64_t MAX_TASKS_PER_ADVANCE = 5'000'000;
}  // namespace

VirtualScheduler::VirtualScheduler(std::chrono::system_clock::time_point wallStart) : wallStart_(wallStart) {}

std::chrono::system_clock::time_point VirtualScheduler::wallNow() const {
  return wallStart_ +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(now_));
}

TaskHandle VirtualScheduler::after(double seconds, Task task) {
  return add(std::max(0.0, seconds), 0.0, 0.0, std::move(task));
}

TaskHandle VirtualScheduler::every(double interval, double tolerance, Task task) {
  // A zero interval would make the entry look one-shot to advanceBy, which checks interval > 0.
  if (interval <= 0.0) throw std::invalid_argument("repeating interval must be positive");
  return add(interval, interval, tolerance, std::move(task));
}

TaskHandle VirtualScheduler::add(double delay, double interval, double tolerance, Task task) {
  auto control = std::make_shared<TaskControl>();
  entries_.push_back(
      Entry{now_ + delay, nextSeq_++, interval, tolerance, control, std::make_shared<Task>(std::move(task))});
  return TaskHandle(control);
}

void VirtualScheduler::advanceBy(double seconds) {
  const double target = now_ + std::max(0.0, seconds);
  for (std::uint64_t ran = 0;; ++ran) {
    if (ran > MAX_TASKS_PER_ADVANCE) throw std::runtime_error("virtual scheduler: runaway tasks");
    std::erase_if(entries_, [](const Entry& e) { return !e.control->live; });
    auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (next == entries_.end() || next->due > target) break;
    now_ = std::max(now_, next->due);
    // These copies keep the control and the task alive, because erasing the entry, or a task
    // adding entries, invalidates next.
    auto control = next->control;
    auto task = next->task;
    // For every(2, …) created at time 0, advanceBy(5) runs the task at 2 and at 4, and leaves it
    // due at 6 with the clock at 5.
    if (next->interval > 0.0) {
      next->due += next->interval;
      next->seq = nextSeq_++;
    } else {
      control->live = false;
      entries_.erase(next);
    }
    (*task)();  // May add or cancel entries; nothing above is used afterwards.
  }
  now_ = target;
}

std::vector<VirtualScheduler::PendingInfo> VirtualScheduler::pending() const {
  std::vector<PendingInfo> out;
  for (const auto& e : entries_) {
    if (e.control->live) out.push_back({e.due, e.interval, e.tolerance});
  }
  return out;
}

}  // namespace viri
