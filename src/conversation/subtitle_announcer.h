// Decides when the mascot's subtitle is told to screen readers. The bubble changes
// far more often than anyone wants to hear: an answer streams in word by word,
// push-to-talk shows the words so far, and views repaint the same text many times.
//
// The rule: a subtitle is announced once it has stayed the same for SETTLE_SECONDS
// while nothing is being held back (an answer streaming in, the user talking), and
// only when it differs from the subtitle announced last. An empty bubble in between
// makes even the same text new again; a text hidden or replaced before it settled is
// never announced. So a streamed answer gives one announcement, its final text; two
// answers give two; setting the same text again gives none.
//
// Threading: main thread only. Lifetime: its settle timer is a member and stops
// with it; the callback is called only from that timer.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/scheduler.h"

namespace viri {

class SubtitleAnnouncer {
 public:
  static constexpr double SETTLE_SECONDS = 1.0;

  SubtitleAnnouncer(Scheduler& scheduler, std::function<void(const std::string&)> announce)
      : scheduler_(scheduler), announce_(std::move(announce)) {}
  SubtitleAnnouncer(const SubtitleAnnouncer&) = delete;
  SubtitleAnnouncer& operator=(const SubtitleAnnouncer&) = delete;
  ~SubtitleAnnouncer() = default;

  // The subtitle as published; the same text again changes nothing.
  void subtitleChanged(const std::optional<std::string>& text);
  // While held, the subtitle may change but is not announced; the text it settles
  // on is announced once the hold ends and it has stayed the same long enough.
  void hold(bool held);

 private:
  void restartSettling();

  Scheduler& scheduler_;
  std::function<void(const std::string&)> announce_;
  std::optional<std::string> current_;
  std::optional<std::string> lastAnnounced_;
  bool held_ = false;
  TaskHandle settle_;
};

}  // namespace viri
