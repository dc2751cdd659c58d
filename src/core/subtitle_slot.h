// The one line of text the mascot shows in its bubble. Every transient message goes
// through this slot; the latest one wins, and its hide time replaces any earlier one.
//
// Threading: main thread only. Lifetime: owned by the store next to the published
// subtitle it writes; its hide timer is a member and stops with it.
#pragma once

#include <optional>
#include <string>

#include "core/observable.h"
#include "core/scheduler.h"

namespace viri {

class SubtitleSlot {
 public:
  SubtitleSlot(Scheduler& scheduler, Published<std::optional<std::string>>& subtitle)
      : scheduler_(scheduler), subtitle_(subtitle) {}
  SubtitleSlot(const SubtitleSlot&) = delete;
  SubtitleSlot& operator=(const SubtitleSlot&) = delete;

  void show(const std::string& text, double seconds) {
    subtitle_.set(text);
    hideAfter(seconds);
  }
  // Clears the subtitle after the given time; a later call replaces this one.
  void hideAfter(double seconds) {
    hide_ = scheduler_.after(seconds, [this] { subtitle_.set(std::nullopt); });
  }

 private:
  Scheduler& scheduler_;
  Published<std::optional<std::string>>& subtitle_;
  TaskHandle hide_;
};

}  // namespace viri
