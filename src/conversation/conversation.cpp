/*
 * Drives one exchange with the assistant page. A tap toggles the command capsule, and send types
 * the prompt into the page through a script. A sent prompt starts a timer-driven poll that reads
 * the latest reply until it stops changing. A poll ends in presentAnswer, which shows a shortened
 * subtitle, speaks or goes idle, and reports to the control center; when nothing was read, it ends
 * by going idle and diagnosing the page. The host is held weakly and looked up on each use, and a
 * contract fault key records what the page failed to provide.
 */
#include "conversation/conversation.h"

#include "conversation/page_programs.h"
#include "core/text_util.h"

#include <algorithm>

namespace viri {

namespace {
constexpr double TAP_SUBTITLE_SECONDS = 7;
constexpr double THINKING_SUBTITLE_SECONDS = 25;
constexpr double RETRY_SUBTITLE_SECONDS = 5;
constexpr double ANSWER_SUBTITLE_SECONDS = 30;
constexpr double POLL_INTERVAL = 0.45;
constexpr int NOTHING_TIMEOUT_TICKS = 56;
constexpr int HARD_TIMEOUT_TICKS = 111;
constexpr int STABLE_READS_TO_COMPLETE = 3;
constexpr std::size_t SUBTITLE_LIMIT = 180;
constexpr std::size_t MAX_SEND_RESULT_BYTES = 1u << 20;
constexpr std::size_t MAX_READ_RESULT_BYTES = 16u << 20;
}  // namespace

Conversation::Conversation(Parts parts)
    : scheduler_(parts.scheduler),
      view_(parts.view),
      hostWindow_(parts.hostWindow),
      l10n_(parts.l10n),
      bridge_(parts.bridge),
      subtitles_(parts.subtitles),
      config_(parts.config),
      realConnectionVerified_(parts.realConnectionVerified),
      activityState_(parts.activityState),
      showCommandCapsule_(parts.showCommandCapsule),
      commandInput_(parts.commandInput),
      host_(std::move(parts.host)) {}

void Conversation::log(const Json& record) {
  if (auto host = host_.lock()) host->writeWebViewDebugLog(record);
}

void Conversation::onMascotTap() {
  auto host = host_.lock();
  if (!host) return;
  // A closed capsule opens: the web session is woken, the mascot listens, and the tap hint depends
  // on whether a signed-in connection was verified. A tap on an open capsule closes it and goes
  // idle.
  if (!showCommandCapsule_.get()) {
    host->wakeWebSession();
    activityState_.set(MascotActivityState::listening);
    showCommandCapsule_.set(true);
    const char* key = realConnectionVerified_.get() ? "tap.connectedPtt" : "tap.loginNeeded";
    subtitles_.show(l10n_.t(key, {{"agent", host->mascotName()}}), TAP_SUBTITLE_SECONDS);
    return;
  }
  showCommandCapsule_.set(false);
  activityState_.set(MascotActivityState::idle);
}

void Conversation::send(const std::optional<std::string>& prompt) {
  auto host = host_.lock();
  // An explicit prompt wins over the capsule input; if the trimmed text is empty or the host is
  // gone, nothing is sent and the input is left as it was.
  const std::string text = trimWhitespace(prompt.value_or(commandInput_.get()));
  if (!host || text.empty()) return;
  commandInput_.set("");
  showCommandCapsule_.set(false);
  host->wakeWebSession();
  if (config_->voiceReadbackEnabled) host->prepareToSpeak();
  activityState_.set(MascotActivityState::thinking);
  subtitles_.show(l10n_.t("ask.thinking", {{"agent", host->mascotName()}}), THINKING_SUBTITLE_SECONDS);
  // Ends any earlier prompt's poll so it cannot run alongside this send; the new poll starts only
  // once the script reports SENT.
  stopAnswerPoll();
  hostWindow_.makeFirstResponder(view_);

  view_.callAsyncJavaScript(sendProgram(), sendArguments(text),
                            weakly(shared_from_this(), [text](Conversation& c, ScriptResult result) {
                              Json details = Json::object();
                              std::string status;
                              if (result.value) {
                                // The script result is capped at 1 MiB; a missing, oversized or
                                // non-object result leaves status empty, which counts as a failed
                                // send.
                                if (auto parsed = parseJsonLimited(*result.value, {MAX_SEND_RESULT_BYTES, 16});
                                    parsed && parsed->is_object()) {
                                  details = std::move(*parsed);
                                  if (auto it = details.find("status"); it != details.end() && it->is_string()) {
                                    status = it->get<std::string>();
                                  }
                                }
                              }
                              c.log({{"phase", "inject"},
                                     {"prompt", text},
                                     {"status", status},
                                     {"details", details},
                                     {"jsError", result.error}});
                              // Only NO_PROMPT_BOX and NOT_PLACED on a verified connection set a
                              // fault; any other status except SENT just asks to retry.
                              if (status != "SENT") {
                                // A signed-in page without a composer, or whose composer
                                // refuses the text, has changed under the page scripts.
                                if (c.realConnectionVerified_.get() && status == "NO_PROMPT_BOX") {
                                  c.setContractFault("contract.noComposer");
                                } else if (c.realConnectionVerified_.get() && status == "NOT_PLACED") {
                                  c.setContractFault("contract.notPlaced");
                                }
                                c.askToRetry();
                                return;
                              }
                              c.startAnswerPoll();
                            }));
}

void Conversation::askToRetry() {
  auto host = host_.lock();
  subtitles_.show(l10n_.t("ask.retry", {{"agent", host ? host->mascotName() : std::string()}}), RETRY_SUBTITLE_SECONDS);
  activityState_.set(MascotActivityState::idle);
}

// A single poll: one still running for an earlier prompt ends here.
void Conversation::startAnswerPoll() {
  stopAnswerPoll();
  auto poll = std::make_shared<AnswerPoll>();
  answerPoll_ = poll;
  // At 0.45 seconds per tick, the 56-tick limit is about 25 seconds and the 111-tick limit about
  // 50 seconds.
  pollTimer_ = scheduler_.every(POLL_INTERVAL, 0.0, [this, poll] { pollTick(poll); });
}

void Conversation::stopAnswerPoll() {
  pollTimer_.cancel();
  // Computed before the reset: answerStreaming(false) is sent only for a poll that read text,
  // pairing with the answerStreaming(true) its first text caused.
  const bool streamed = answerPoll_ && !answerPoll_->lastText.empty();
  if (answerPoll_) answerPoll_->ended = true;
  answerPoll_.reset();
  if (auto host = host_.lock(); host && streamed) host->answerStreaming(false);
}

void Conversation::pollTick(const std::shared_ptr<AnswerPoll>& poll) {
  poll->ticks += 1;
  // Example: 56 ticks with no text stop the poll, go idle and check the page for a contract fault;
  // with text, the poll runs on to tick 111 and then presents the last text read.
  if (poll->ticks >= NOTHING_TIMEOUT_TICKS && (poll->lastText.empty() || poll->ticks >= HARD_TIMEOUT_TICKS)) {
    stopAnswerPoll();
    log({{"phase", "timeout"}, {"ticks", poll->ticks}, {"lastText", poll->lastText}});
    if (poll->lastText.empty()) {
      activityState_.set(MascotActivityState::idle);
      noAnswerAfterSend();
    } else {
      presentAnswer(poll->lastText);
    }
    return;
  }
  view_.evaluateJavaScript(answerReaderProgram(), weakly(shared_from_this(), [poll](Conversation& c, ScriptResult r) {
                             c.readAnswer(poll, r);
                           }));
}

void Conversation::readAnswer(const std::shared_ptr<AnswerPoll>& poll, const ScriptResult& result) {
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

  if (poll->ticks == 3 || poll->ticks == 10) log({{"phase", "poll-" + std::to_string(poll->ticks)}, {"info", info}});
  // An old bubble or empty text neither starts streaming nor moves the stable count.
  if (!isNew || txt.empty()) return;
  if (txt != poll->lastText) {
    // The first text read marks the answer as streaming, once per poll.
    if (poll->lastText.empty()) {
      if (auto host = host_.lock()) host->answerStreaming(true);
    }
    poll->lastText = txt;
    lastObservedBubbleText_ = txt;
    poll->stable = 0;
    subtitles_.show(shortenToGraphemes(txt, SUBTITLE_LIMIT), ANSWER_SUBTITLE_SECONDS);
    return;
  }
  // Unchanged text does not count toward completion while the page reports it is still streaming.
  // Example: three reads of the same text without streaming, after its last change, complete the
  // answer.
  if (streaming) return;
  poll->stable += 1;
  if (poll->stable == STABLE_READS_TO_COMPLETE) {
    stopAnswerPoll();
    lastObservedBubbleText_ = txt;
    log({{"phase", "completed"}, {"ticks", poll->ticks}, {"answer", txt}});
    presentAnswer(txt);
  }
}

// A prompt went out and nothing came back. When the composer still held it after
// the second press (the send script's own notes), the send button never took it;
// otherwise the page's answers are no longer where the reader looks.
void Conversation::noAnswerAfterSend() {
  // Without a verified connection no fault is set.
  if (!realConnectionVerified_.get()) return;
  view_.evaluateJavaScript(
      "JSON.stringify([window.__qenSendResult1 || '', window.__qenSendResult2 || ''])",
      weakly(shared_from_this(), [](Conversation& c, ScriptResult r) {
        // Reads the two send notes under a 4 KiB cap; an unreadable result sets neither flag and
        // so gives contract.noAnswer.
        const auto notes = parseJsonLimited(r.value.value_or(""), {4096, 4});
        const bool pressedTwice = notes && notes->is_array() && notes->size() == 2 && (*notes)[1].is_string() &&
                                  !(*notes)[1].get<std::string>().empty();
        const bool clicked = notes && notes->is_array() && std::any_of(notes->begin(), notes->end(), [](const Json& n) {
                               return n.is_string() && n.get<std::string>() == "clicked-btn";
                             });
        // Example: a non-empty second note with "clicked-btn" in neither note means the send
        // button never took the prompt, giving contract.sendNeverEnabled; any "clicked-btn" note
        // gives contract.noAnswer.
        c.setContractFault(pressedTwice && !clicked ? "contract.sendNeverEnabled" : "contract.noAnswer");
      }));
}

void Conversation::setContractFault(std::optional<std::string> key) {
  // Setting the same key again, or clearing a fault that is already clear, neither logs nor
  // notifies the host.
  if (key == contractFault_) return;
  contractFault_ = std::move(key);
  if (contractFault_) log({{"phase", "contract"}, {"fault", *contractFault_}});
  if (auto host = host_.lock()) host->pageContractChanged();
}

std::optional<std::string> Conversation::pageContractFault() const {
  auto host = host_.lock();
  // A stored fault is hidden while the connection is not verified or the host is gone, and shows
  // again once verification returns, because the key is kept.
  if (!contractFault_ || !host || !realConnectionVerified_.get()) return std::nullopt;
  return l10n_.t(*contractFault_, {{"service", host->currentAssistant().serviceName}});
}

void Conversation::presentAnswer(const std::string& answer) {
  // A presented answer shows the page works, so any fault is cleared first.
  setContractFault(std::nullopt);
  const std::string shown = shortenToGraphemes(answer, SUBTITLE_LIMIT);
  subtitles_.show(shown, ANSWER_SUBTITLE_SECONDS);
  auto host = host_.lock();
  // Without a host the subtitle still shows, but nothing is spoken, the activity state is left as
  // it is and no telemetry goes out.
  if (!host) return;
  if (config_->voiceReadbackEnabled) {
    host->speakAnswer(answer);
  } else {
    activityState_.set(MascotActivityState::idle);
  }
  const auto assistant = host->currentAssistant();
  bridge_.sendAnswer({assistant.id, assistant.serviceName, shown, answer});
}

void Conversation::proactiveCheck(const std::string& latestBubble) {
  if (latestBubble.empty()) return;
  if (!hasInitializedBubbleBaseline_) {
    lastObservedBubbleText_ = latestBubble;
    hasInitializedBubbleBaseline_ = true;
    return;
  }
  // Different text while no poll is pending is a message the agent wrote by itself; during a poll,
  // the poll presents it instead.
  if (latestBubble != lastObservedBubbleText_ && !pollTimer_.pending()) {
    lastObservedBubbleText_ = latestBubble;
    presentAnswer(latestBubble);
  }
}

// A read still in flight finds its poll ended.
void Conversation::pageReplaced(const std::string& reason) {
  // Only a poll in progress ends with a retry request; the baseline is reset in every case, so the
  // new page's first bubble is taken as history.
  if (answerPoll_) {
    log({{"phase", "poll-ended"},
         {"reason", reason},
         {"ticks", answerPoll_->ticks},
         {"lastText", answerPoll_->lastText}});
    stopAnswerPoll();
    askToRetry();
  }
  hasInitializedBubbleBaseline_ = false;
}

void Conversation::forgetPage() {
  setContractFault(std::nullopt);
  hasInitializedBubbleBaseline_ = false;
  // Unlike pageReplaced, this also clears the remembered text and drops any fault found on the old
  // assistant's page.
  lastObservedBubbleText_.clear();
}

}  // namespace viri
