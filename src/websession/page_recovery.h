// Keeping the one web page alive: when a page process that no longer answers is
// ended, and what is loaded after a page process died.
//
// Threading: main thread only. Lifetimes: UnresponsivePageWatch owns its timer, so
// destroying the watch cancels a verdict still to come; the scheduler it is given
// must outlive it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/scheduler.h"

namespace viri {

// How long a page process may fail to answer without a break before it is ended. The
// engine already needs a few seconds of silence to call a process unresponsive; a
// page that is merely busy (a long layout, a large paste) answers again well before.
inline constexpr double UNRESPONSIVE_PAGE_LIMIT = 10.0;

// Decides when a page process that stopped answering is given up on: after
// UNRESPONSIVE_PAGE_LIMIT seconds of continuous unresponsiveness, once.
class UnresponsivePageWatch {
 public:
  explicit UnresponsivePageWatch(Scheduler& scheduler) : scheduler_(scheduler) {}

  // Told on every change of the page process's responsiveness. The count starts at
  // the first report of "unresponsive" and is not restarted by repeated ones; any
  // report of "responsive" ends it. onHung runs when the limit is reached.
  void update(bool responsive, std::function<void()> onHung, double limit = UNRESPONSIVE_PAGE_LIMIT);
  // Forgets a running count, for when the process is gone anyway.
  void reset() { timer_.cancel(); }
  [[nodiscard]] bool counting() const { return timer_.pending(); }

 private:
  Scheduler& scheduler_;
  TaskHandle timer_;
};

// A page process's death: when, the address its page had, and whether the start
// address was loaded after it.
struct PageDeath {
  double time = 0.0;
  std::string url;
  bool startLoaded = false;
  bool hung = false;  // Ended by the program because it stopped answering.
};

struct CrashReload {
  double delay = 0.0;
  // True loads the assistant's start address; false loads the page that died again.
  bool startAddress = false;
};

// After a death the page that died is loaded again after a short pause, so the user
// keeps their place. When the same page dies again within the back-off window, the
// assistant's start address is loaded after the same short pause: a page that kills
// its process (one that floods memory, or hangs) would otherwise come back forever.
// Any other death within the window (another page, or the start address itself
// dying soon after it was loaded) waits longer, so that nothing can spin.
CrashReload planCrashReload(const std::optional<PageDeath>& previous, const PageDeath& death);

// How long a page process may stop answering before it is ended: UNRESPONSIVE_PAGE_LIMIT,
// except right after a hung page was ended (within the back-off window), when the
// page that hung is loaded again and may well hang again: then REHANG_PAGE_LIMIT,
// still longer than a busy page's stall, and the start address follows without a
// second long wait.
inline constexpr double REHANG_PAGE_LIMIT = 6.0;
double unresponsiveLimit(const std::optional<PageDeath>& previous, double now);

}  // namespace viri
