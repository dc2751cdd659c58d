// Following the assistant's reply until it is complete, presenting answers, the
// proactive check for messages the agent writes by itself, and the subtitle slot
// every transient message goes through.
#include "app/real_store.h"
#include "conversation/page_programs.h"
#include "core/text_util.h"

namespace viri {

namespace {
// Ticks after which a poll that has read no text gives up; a poll that has read text keeps going
// until HARD_TIMEOUT_TICKS.
constexpr int NOTHING_TIMEOUT_TICKS = 56;
constexpr int HARD_TIMEOUT_TICKS = 111;
// Consecutive unchanged, non-streaming reads needed before the text counts as the complete answer.
constexpr int STABLE_READS_TO_COMPLETE = 3;
constexpr std::size_t SUBTITLE_LIMIT = 180;
constexpr double ANSWER_SUBTITLE_SECONDS = 30;
// A 16 MiB cap on the JSON the reader script returns.
constexpr std::size_t MAX_READ_RESULT_BYTES = 16u << 20;
}  // namespace

void RealVirirodadStore::stopAnswerPoll() {
  pollTimer_.cancel();
  // Marking the poll ended before dropping it makes any read still in flight for it return early
  // in readAnswer.
  if (answerPoll_) answerPoll_->ended = true;
  answerPoll_.reset();
}

void RealVirirodadStore::pollTick(const std::shared_ptr<AnswerPoll>& poll) {
  poll->ticks += 1;
  // Example: at tick 56 with no text read yet, the poll stops and the mascot goes idle; with text,
  // it keeps running and at tick 111 presents whatever text it last read as the answer.
  if (poll->ticks >= NOTHING_TIMEOUT_TICKS && (poll->lastText.empty() || poll->ticks >= HARD_TIMEOUT_TICKS)) {
    stopAnswerPoll();
    writeWebViewDebugLog({{"phase", "timeout"}, {"ticks", poll->ticks}, {"lastText", poll->lastText}});
    if (poll->lastText.empty()) {
      activityState.set(MascotActivityState::idle);
    } else {
      presentRealAnswer(poll->lastText);
    }
    return;
  }
  // Each tick runs the reader script, and its result arrives later bound to this poll, so a result
  // for a poll that has since ended is ignored.
  webView_->evaluateJavaScript(
      answerReaderProgram(),
      weakly(shared_from_this(), [poll](RealVirirodadStore& s, ScriptResult result) { s.readAnswer(poll, result); }));
}

void RealVirirodadStore::readAnswer(const std::shared_ptr<AnswerPoll>& poll, const ScriptResult& result) {
  // A read that arrives after its poll ended (completed, timed out or replaced by a
  // new prompt) changes nothing.
  if (poll->ended || !result.value) return;
  auto parsed = parseJsonLimited(*result.value, {MAX_READ_RESULT_BYTES, 16});
  if (!parsed || !parsed->is_object()) return;
  const Json& info = *parsed;
  auto flag = [&info](const char* key) {
    auto it = info.find(key);
    return it != info.end() && it->is_boolean() && it->get<bool>();
  };
  const bool isNew = flag("isNew");
  const bool streaming = flag("streaming");
  std::string txt;
  if (auto it = info.find("txt"); it != info.end() && it->is_string()) txt = it->get<std::string>();

  // Only ticks 3 and 10 log the raw reader result.
  if (poll->ticks == 3 || poll->ticks == 10) {
    writeWebViewDebugLog({{"phase", "poll-" + std::to_string(poll->ticks)}, {"info", info}});
  }
  // Reads of an old bubble (isNew false) or of empty text leave the stable count unchanged.
  if (!isNew || txt.empty()) return;
  // Changed text restarts the stable count and refreshes the subtitle and its hide time. Example:
  // reads of "Hi", then "Hi there", then "Hi there" three more times without streaming complete
  // the answer on the third repeat.
  if (txt != poll->lastText) {
    poll->lastText = txt;
    lastObservedBubbleText_ = txt;
    poll->stable = 0;
    subtitle.set(shortenToGraphemes(txt, SUBTITLE_LIMIT));
    scheduleSubtitleHide(ANSWER_SUBTITLE_SECONDS);
    return;
  }
  if (streaming) return;
  poll->stable += 1;
  if (poll->stable == STABLE_READS_TO_COMPLETE) {
    stopAnswerPoll();
    lastObservedBubbleText_ = txt;
    writeWebViewDebugLog({{"phase", "completed"}, {"ticks", poll->ticks}, {"answer", txt}});
    presentRealAnswer(txt);
  }
}

void RealVirirodadStore::presentRealAnswer(const std::string& answer) {
  const std::string shown = shortenToGraphemes(answer, SUBTITLE_LIMIT);
  subtitle.set(shown);
  scheduleSubtitleHide(ANSWER_SUBTITLE_SECONDS);
  if (config->voiceReadbackEnabled) {
    speakAnswer(answer);
  } else {
    activityState.set(MascotActivityState::idle);
  }
  const auto assistant = currentAssistant();
  bridge_.sendAnswer({assistant.id, assistant.serviceName, shown, answer});
}

// The first non-empty bubble only sets the baseline, so text already on the page is not presented.
// Later, a different bubble is presented only while no answer poll is pending, because a poll
// presents its own answer.
void RealVirirodadStore::proactiveCheck(const std::string& latestBubble) {
  if (latestBubble.empty()) return;
  if (!hasInitializedBubbleBaseline_) {
    lastObservedBubbleText_ = latestBubble;
    hasInitializedBubbleBaseline_ = true;
    return;
  }
  if (latestBubble != lastObservedBubbleText_ && !pollTimer_.pending()) {
    lastObservedBubbleText_ = latestBubble;
    presentRealAnswer(latestBubble);
  }
}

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
