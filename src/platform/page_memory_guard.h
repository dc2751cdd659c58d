// Ends a page process of this program that holds more anonymous memory than a
// limit. The engine has a limit of its own, but it measures a page process by
// reading that process's whole /proc/<pid>/smaps, about a thousand reads each
// time, so checking every few seconds costs an idle page process more processor
// than everything else it does. This guard reads one small /proc/<pid>/status
// per page process instead: the engine's own check stays on, far less often, as
// a second line. A page process ended here is reported by the engine as ended,
// and the session host reloads it as after any crash. Finding the page processes
// means reading every thread's list of children below the program; the walk is
// made again only when the system has made a process or thread since the last
// one, or a page process found then has gone, so a quiet desktop costs a few
// small reads per check.
//
// Main thread only; the check runs on a GLib timer that lives with the guard.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

namespace viri {

// Resident anonymous memory in MB from the text of /proc/<pid>/status.
std::optional<long> residentAnonymousMB(std::string_view status);

// Every process below `root` whose name is the engine's page process.
std::vector<pid_t> pageProcessesBelow(pid_t root);

// The number of the process or thread the system made last, from the text of
// /proc/loadavg.
std::optional<long> newestProcessNumber(std::string_view loadavg);

class PageMemoryGuard {
 public:
  PageMemoryGuard(unsigned limitMB, unsigned periodSeconds);
  ~PageMemoryGuard();
  PageMemoryGuard(const PageMemoryGuard&) = delete;
  PageMemoryGuard& operator=(const PageMemoryGuard&) = delete;

  // One check now: ends every page process over the limit; returns how many.
  int check();

 private:
  unsigned limitMB_;
  guint timer_ = 0;
  std::vector<pid_t> pages_;
  std::optional<long> newestAtWalk_;
};

}  // namespace viri
