// Carrying a prompt from the user into the assistant's own composer: the capsule,
// the send program, and the start of the answer poll.
#include "app/real_store.h"
#include "conversation/page_programs.h"
#include "core/text_util.h"

namespace viri {

namespace {
constexpr double TAP_SUBTITLE_SECONDS = 7;
constexpr double THINKING_SUBTITLE_SECONDS = 25;
constexpr double RETRY_SUBTITLE_SECONDS = 5;
constexpr double POLL_INTERVAL = 0.45;
constexpr std::size_t MAX_SEND_RESULT_BYTES = 1u << 20;
}  // namespace

void RealVirirodadStore::onMascotTap() {
  if (!showCommandCapsule.get()) {
    wakeWebSession();
    activityState.set(MascotActivityState::listening);
    showCommandCapsule.set(true);
    const char* key = realConnectionVerified.get() ? "tap.connectedPtt" : "tap.loginNeeded";
    subtitle.set(env_.l10n->t(key, {{"agent", mascotName()}}));
    scheduleSubtitleHide(TAP_SUBTITLE_SECONDS);
    return;
  }
  showCommandCapsule.set(false);
  activityState.set(MascotActivityState::idle);
}

void RealVirirodadStore::sendPromptToRealWebSession(const std::optional<std::string>& prompt) {
  const std::string text = trimWhitespace(prompt.value_or(commandInput.get()));
  if (text.empty()) return;
  commandInput.set("");
  showCommandCapsule.set(false);
  wakeWebSession();
  activityState.set(MascotActivityState::thinking);
  subtitle.set(env_.l10n->t("ask.thinking", {{"agent", mascotName()}}));
  scheduleSubtitleHide(THINKING_SUBTITLE_SECONDS);
  stopAnswerPoll();
  hiddenHostWindow_->makeFirstResponder(*webView_);

  webView_->callAsyncJavaScript(
      buildSendProgram(text), {}, weakly(shared_from_this(), [text](RealVirirodadStore& s, ScriptResult result) {
        Json details = Json::object();
        std::string status;
        if (result.value) {
          if (auto parsed = parseJsonLimited(*result.value, {MAX_SEND_RESULT_BYTES, 16});
              parsed && parsed->is_object()) {
            details = std::move(*parsed);
            if (auto it = details.find("status"); it != details.end() && it->is_string()) {
              status = it->get<std::string>();
            }
          }
        }
        s.writeWebViewDebugLog({{"phase", "inject"},
                                {"prompt", text},
                                {"status", status},
                                {"details", details},
                                {"jsError", result.error}});
        if (status != "SENT") {
          s.subtitle.set(s.env_.l10n->t("ask.retry", {{"agent", s.mascotName()}}));
          s.scheduleSubtitleHide(RETRY_SUBTITLE_SECONDS);
          s.activityState.set(MascotActivityState::idle);
          return;
        }
        // A single poll: one still running for an earlier prompt ends here.
        s.stopAnswerPoll();
        auto poll = std::make_shared<AnswerPoll>();
        s.answerPoll_ = poll;
        s.pollTimer_ = s.scheduler().every(
            POLL_INTERVAL, 0.0, weakly(s.shared_from_this(), [poll](RealVirirodadStore& t) { t.pollTick(poll); }));
      }));
}

// The page that was writing the answer is gone (its process died, or a new document
// replaced it), and whatever the next page shows is not the answer to this prompt:
// the poll ends as a failed send does. A read still in flight finds its poll ended.
void RealVirirodadStore::abandonAnswerPoll(const std::string& reason) {
  if (!answerPoll_) return;
  writeWebViewDebugLog({{"phase", "poll-ended"},
                        {"reason", reason},
                        {"ticks", answerPoll_->ticks},
                        {"lastText", answerPoll_->lastText}});
  stopAnswerPoll();
  subtitle.set(env_.l10n->t("ask.retry", {{"agent", mascotName()}}));
  scheduleSubtitleHide(RETRY_SUBTITLE_SECONDS);
  activityState.set(MascotActivityState::idle);
}

}  // namespace viri
