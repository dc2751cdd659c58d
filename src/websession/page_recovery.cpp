/*
 * Turns page-process events into timers and reload plans. The watch arms one scheduler task for
 * each stretch of unresponsiveness, and the two functions compare a death with the one before it.
 */
#include "websession/page_recovery.h"

namespace viri {

namespace {
constexpr double CRASH_RELOAD_DELAY = 1.0;
constexpr double REPEATED_CRASH_WINDOW = 30.0;
constexpr double REPEATED_CRASH_RELOAD_DELAY = 15.0;
}  // namespace

void UnresponsivePageWatch::update(bool responsive, std::function<void()> onHung, double limit) {
  if (responsive) {
    timer_.cancel();
    return;
  }
  if (timer_.pending()) return;
  timer_ = scheduler_.after(limit, std::move(onHung));
}

CrashReload planCrashReload(const std::optional<PageDeath>& previous, const PageDeath& death) {
  const bool repeated = previous && death.time - previous->time < REPEATED_CRASH_WINDOW;
  if (!repeated) return {CRASH_RELOAD_DELAY, death.url.empty()};
  // Trace: the previous death was at 100 s, with no start address loaded after it, and this one is
  // at 120 s on the same url. Since 20 < 30, the start address loads after 1 s.
  if (previous->startLoaded) return {REPEATED_CRASH_RELOAD_DELAY, true};
  if (previous->url == death.url) return {CRASH_RELOAD_DELAY, true};
  return {REPEATED_CRASH_RELOAD_DELAY, death.url.empty()};
}

double unresponsiveLimit(const std::optional<PageDeath>& previous, double now) {
  const bool hungJustNow = previous && previous->hung && now - previous->time < REPEATED_CRASH_WINDOW;
  return hungJustNow ? REHANG_PAGE_LIMIT : UNRESPONSIVE_PAGE_LIMIT;
}

}  // namespace viri
