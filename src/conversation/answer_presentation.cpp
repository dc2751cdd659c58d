// Presenting answers, and the subtitle slot every transient message goes through.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::presentRealAnswer(const std::string& /*answer*/) {}

void RealVirirodadStore::scheduleSubtitleHide(double seconds) {
  // A later call always wins: the pending hide is replaced.
  subtitleWorkItem_ = scheduler().after(
      seconds, weakly(shared_from_this(), [](RealVirirodadStore& s) { s.subtitle.set(std::nullopt); }));
}

void RealVirirodadStore::showTransientSubtitle(const std::string& text, double seconds) {
  subtitle.set(text);
  scheduleSubtitleHide(seconds);
}

}  // namespace viri
