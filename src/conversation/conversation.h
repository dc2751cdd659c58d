// One conversation with the assistant's web page: the command capsule, carrying a
// prompt into the page's own composer, following the reply until it is complete,
// presenting answers, and noticing messages the agent writes by itself.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; page callbacks hold it weakly, and its poll timer stops with it. The
// view, host window, bridge, subtitle slot and published properties it is given
// belong to the store and outlive it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/l10n.h"
#include "config/local_config.h"
#include "conversation/control_center_bridge.h"
#include "core/subtitle_slot.h"
#include "core/json_util.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "websession/assistant_catalog.h"
#include "websession/web_engine.h"

namespace viri {

// What a conversation needs from the rest of the program.
class ConversationHost {
 public:
  virtual ~ConversationHost() = default;
  [[nodiscard]] virtual std::string mascotName() const = 0;
  [[nodiscard]] virtual AssistantDefinition currentAssistant() const = 0;
  virtual void wakeWebSession() = 0;
  virtual void speakAnswer(const std::string& text) = 0;
  // A prompt went out and its answer will be read back: the voice can get ready.
  virtual void prepareToSpeak() = 0;
  virtual void writeWebViewDebugLog(const Json& record) = 0;
  // The page broke what prompt delivery relies on, or is fine again; the
  // connection line says so.
  virtual void pageContractChanged() = 0;
  // An answer started streaming into the subtitle (its first words were read), or
  // the poll that followed it ended.
  virtual void answerStreaming(bool streaming) = 0;
};

class Conversation : public std::enable_shared_from_this<Conversation> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebView& view;
    HiddenHostWindow& hostWindow;
    L10n& l10n;
    ControlCenterBridge& bridge;
    SubtitleSlot& subtitles;
    const Published<LocalVirirodadConfig>& config;
    const Published<bool>& realConnectionVerified;
    Published<MascotActivityState>& activityState;
    Published<bool>& showCommandCapsule;
    Published<std::string>& commandInput;
    std::weak_ptr<ConversationHost> host;
  };
  explicit Conversation(Parts parts);

  // Opens the command capsule, or closes it when it is open.
  void onMascotTap();
  // Types the prompt (no value: the capsule's input) into the page and sends it.
  void send(const std::optional<std::string>& prompt);
  [[nodiscard]] bool isAwaitingAnswer() const { return pollTimer_.pending(); }
  void presentAnswer(const std::string& answer);
  // Presents a message the agent wrote by itself, once, after a first baseline.
  void proactiveCheck(const std::string& latestBubble);
  // The page that was writing the answer is gone: a poll in progress ends and the
  // user is asked to try again; the next page's messages are history, not news.
  void pageReplaced(const std::string& reason);
  // Another assistant was chosen: nothing seen on the old one's page counts.
  void forgetPage();

  // While signed in: what the page no longer offers that prompt delivery needs (no
  // composer, a prompt that cannot be placed, a send button that never enables, no
  // answer after a sent prompt), in the current language; no value while every
  // prompt works. Cleared by the next presented answer and by another assistant.
  [[nodiscard]] std::optional<std::string> pageContractFault() const;

  [[nodiscard]] const std::string& lastObservedBubbleText() const { return lastObservedBubbleText_; }
  [[nodiscard]] bool hasInitializedBubbleBaseline() const { return hasInitializedBubbleBaseline_; }

 private:
  // The counters of one answer poll; they live as long as its timer.
  struct AnswerPoll {
    int ticks = 0;
    std::string lastText;
    int stable = 0;
    bool ended = false;
  };
  void startAnswerPoll();
  void pollTick(const std::shared_ptr<AnswerPoll>& poll);
  void readAnswer(const std::shared_ptr<AnswerPoll>& poll, const ScriptResult& result);
  void stopAnswerPoll();
  void askToRetry();
  void log(const Json& record);
  void setContractFault(std::optional<std::string> key);
  void noAnswerAfterSend();

  Scheduler& scheduler_;
  WebView& view_;
  HiddenHostWindow& hostWindow_;
  L10n& l10n_;
  ControlCenterBridge& bridge_;
  SubtitleSlot& subtitles_;
  const Published<LocalVirirodadConfig>& config_;
  const Published<bool>& realConnectionVerified_;
  Published<MascotActivityState>& activityState_;
  Published<bool>& showCommandCapsule_;
  Published<std::string>& commandInput_;
  std::weak_ptr<ConversationHost> host_;

  std::string lastObservedBubbleText_;
  bool hasInitializedBubbleBaseline_ = false;
  std::shared_ptr<AnswerPoll> answerPoll_;
  TaskHandle pollTimer_;
  std::optional<std::string> contractFault_;  // A translation key.
};

}  // namespace viri
