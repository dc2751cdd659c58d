/*
 * Tracks the published subtitle and, through one settle timer, announces it once it has stayed
 * unchanged while not held; each change or release restarts the timer, a hold cancels it.
 */
#include "conversation/subtitle_announcer.h"

#include "core/text_util.h"

namespace viri {

void SubtitleAnnouncer::subtitleChanged(const std::optional<std::string>& text) {
  if (text == current_) return;
  current_ = text;
  // Blank text is an empty bubble to a listener.
  if (!current_ || trimWhitespace(*current_).empty()) {
    current_.reset();
    settle_.cancel();
    lastAnnounced_.reset();
    return;
  }
  restartSettling();
}

void SubtitleAnnouncer::hold(bool held) {
  if (held == held_) return;
  held_ = held;
  if (held_) {
    settle_.cancel();
  } else if (current_) {
    restartSettling();
  }
}

void SubtitleAnnouncer::restartSettling() {
  // Text equal to the last announcement stays silent; only a blank bubble resets lastAnnounced_
  // and so makes it new again.
  if (held_ || current_ == lastAnnounced_) {
    settle_.cancel();
    return;
  }
  settle_ = scheduler_.after(SETTLE_SECONDS, [this] {
    lastAnnounced_ = current_;
    if (current_) announce_(*current_);
  });
}

}  // namespace viri
