// The program's single observable store: every piece of state that a view shows, as
// published properties, and the operations the views and menus call. The work is
// done by components that own their state and timers (the web session host, the
// session probe, the account lock, the conversation, the configuration files, the
// control-center bridge...); the store makes them, hands each the properties it
// writes, answers their narrow host interfaces and forwards its operations to them.
//
// Threading: main thread only. Lifetime: made once by the composition root through
// create() and kept for the whole process; components hold it weakly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/alerts.h"
#include "app/autostart.h"
#include "app/global_shortcut.h"
#include "app/power_saving.h"
#include "config/configuration_store.h"
#include "config/l10n.h"
#include "config/local_config.h"
#include "conversation/control_center_bridge.h"
#include "conversation/conversation.h"
#include "conversation/http_client.h"
#include "conversation/subtitle_announcer.h"
#include "core/subtitle_slot.h"
#include "core/json_util.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/url.h"
#include "devhooks/developer_requests.h"
#include "mascot/dot_appearance.h"
#include "core/mascot_types.h"
#include "update/updates.h"
#include "voice/activity_meter.h"
#include "voice/push_to_talk.h"
#include "voice/speech_output.h"
#include "voice/speech_recognition.h"
#include "voice/speech_synthesizer.h"
#include "websession/assistant_catalog.h"
#include "websession/assistant_selection.h"
#include "websession/integrity_lock.h"
#include "websession/session_host.h"
#include "websession/session_probe.h"
#include "websession/web_engine.h"

namespace viri {

// What the store needs from the world; the composition root wires real parts,
// tests wire fakes.
struct StoreEnvironment {
  std::shared_ptr<Scheduler> scheduler;
  std::shared_ptr<WebEngineFactory> webEngine;
  std::shared_ptr<SpeechSynthesizer> synthesizer;
  // The offline recogniser and microphone; unset means no language can be dictated.
  std::shared_ptr<SpeechRecognition> recognition;
  std::shared_ptr<Alerts> alerts;
  std::shared_ptr<HttpClient> http;
  // Who listens on a loopback port; unset means unknown, and the control center is
  // then told nothing.
  std::function<PortListener(std::uint16_t port)> loopbackListener;
  L10n* l10n = nullptr;
  // Where the developer copy of the configuration and the request files live.
  std::filesystem::path devDir;
  // The program's own data folder (QENVirirodad in the user's data folder): it keeps
  // the Dot picture when there is no development directory.
  std::filesystem::path dataDir;
  // The user's configuration folder; no value when the platform reports none.
  std::optional<std::filesystem::path> userConfigDir;
  // This machine's network name, shown in the permissions summary.
  std::string hostName;
  // Tells whether bytes are a PNG image and its size; unset reads the PNG header.
  ImageReader readImage;
  // Updates: where releases are found and how they are checked, the version of
  // this build, this process, and the system side of an install (unset: the
  // program does not run from a bundle and never replaces itself).
  DeploymentSettings deployment;
  std::string appVersion = "0";
  int processId = 0;
  std::shared_ptr<BundleInstaller> installer;
  // Starting at login: the entry file in the user's autostart folder (no value when
  // the platform reports no configuration folder) and the program it starts.
  std::optional<std::filesystem::path> autostartFile;
  std::string executable;
};

class RealVirirodadStore : public WebViewDelegate,
                           public IntegrityLockHost,
                           public SessionHostEvents,
                           public SessionProbeHost,
                           public ConversationHost,
                           public AssistantSwitchHost,
                           public DotAppearanceHost,
                           public SpeechHost,
                           public PushToTalkHost,
                           public std::enable_shared_from_this<RealVirirodadStore> {
 public:
  // Builds the store and, unless told otherwise, runs its start-up steps. The
  // program starts it once its panel is on screen: until then the store only holds
  // its published properties and the configuration.
  static std::shared_ptr<RealVirirodadStore> create(StoreEnvironment env, bool startNow = true);
  // Makes the components (the web session first) and runs the start-up steps; once.
  void start();
  [[nodiscard]] bool started() const { return started_; }

  RealVirirodadStore(const RealVirirodadStore&) = delete;
  RealVirirodadStore& operator=(const RealVirirodadStore&) = delete;
  ~RealVirirodadStore() override = default;

  // Published state.
  Published<LocalVirirodadConfig> config;
  Published<MascotActivityState> activityState{MascotActivityState::idle};
  Published<double> audioLevel{0.22};
  Published<bool> mascotAwake{true};
  Published<std::optional<std::string>> subtitle;
  Published<bool> showCommandCapsule{false};
  Published<std::string> commandInput;
  Published<bool> realConnectionVerified{false};
  Published<std::string> verifiedAccountIdentity;
  Published<bool> domPromptReady{false};
  Published<std::string> connectionDiagnostic;
  Published<std::string> activePermissionsSummary;
  Published<std::string> currentURLString;
  Published<bool> isLoadingPage{false};
  Published<double> loadProgress{0.0};
  Published<std::string> localConfigPath;
  Published<bool> lastSavedFlash{false};
  Published<bool> lastSaveFailed{false};
  Published<std::optional<DotMascotImage>> liveDotMascotImage;
  Published<bool> isUpdatingDotMascot{false};
  Published<std::optional<std::string>> voiceNote;
  Published<std::optional<AvailableUpdate>> availableUpdate;
  Published<bool> isUpdating{false};
  Published<bool> isPushToTalk{false};
  // Whether the session starts the program at login, as its autostart entry says.
  Published<bool> startsAtLogin{false};
  // Where the global shortcut stands (written by the application delegate's
  // component), and whether the settings window is reading a new combination, during
  // which the shortcut lets its keys through.
  Published<ShortcutStatus> globalShortcutStatus{ShortcutStatus::off};
  Published<bool> isCapturingShortcut{false};

  // A subtitle screen readers should hear now: each new one once, when it has
  // settled (see SubtitleAnnouncer for the rule).
  Signal<std::string> subtitleAnnounced;

  // Set by the application delegate at launch.
  std::function<void()> onOpenSettings;

  [[nodiscard]] Scheduler& scheduler() const { return *env_.scheduler; }
  [[nodiscard]] const StoreEnvironment& environment() const { return env_; }
  [[nodiscard]] WebView& webView() const { return session_->view(); }

  // Configuration file.
  [[nodiscard]] std::vector<std::filesystem::path> configFileURLs() const;
  void loadConfigFromDisk();
  void saveConfigToDisk() override;

  // Localization.
  void setAppLanguage(const std::optional<std::string>& code);

  // Catalog.
  [[nodiscard]] AssistantDefinition currentAssistant() const override { return currentAssistantFor(config.get()); }
  [[nodiscard]] std::optional<Url> lockedAgentURL() const { return lockedAgentURLFor(config.get()); }

  // Sets the one line of connection status, with a warning about the configuration
  // file added while that file cannot be read.
  void showConnectionDiagnostic(const std::string& text) override;

  // Web session host.
  void reattachWebViewToHiddenHost() {
    session_->reattachToHiddenHost();
    rest_->noteActivity();
  }
  void loadSelectedAssistantWebSession() { session_->loadSelectedAssistant(); }

  // Session probe.
  void probeRealSession() override { probe_->probe(); }
  [[nodiscard]] const std::string& lastObservedBubbleText() const { return conversation_->lastObservedBubbleText(); }
  [[nodiscard]] bool hasInitializedBubbleBaseline() const { return conversation_->hasInitializedBubbleBaseline(); }

  // Account integrity lock.
  void enforceSingleAccountLock(std::function<void()> completion) { integrityLock_->enforce(std::move(completion)); }
  [[nodiscard]] bool isNavigationAllowedByIntegrityLock(const std::string& url, bool isMainFrame) const {
    return integrityLock_->isNavigationAllowed(url, isMainFrame);
  }
  [[nodiscard]] bool hasOauthPopupWindow() const { return integrityLock_->hasPopup(); }

  // Assistant selection.
  void selectAssistant(const std::string& id) { assistantSwitch_->select(id); }
  // Asks before a real switch; the answer arrives later, and nothing changes until then.
  void confirmAndSelectAssistant(const std::string& id) { assistantSwitch_->confirmAndSelect(id); }

  // Prompt delivery and answers.
  void onMascotTap() { conversation_->onMascotTap(); }
  // No value sends the capsule's commandInput.
  void sendPromptToRealWebSession(const std::optional<std::string>& prompt = std::nullopt) override {
    conversation_->send(prompt);
  }
  [[nodiscard]] bool isAwaitingAnswer() const override { return conversation_->isAwaitingAnswer(); }
  void presentRealAnswer(const std::string& answer) { conversation_->presentAnswer(answer); }
  // Presents a message the agent wrote by itself, once, after a first baseline.
  void proactiveCheck(const std::string& latestBubble) override { conversation_->proactiveCheck(latestBubble); }
  void scheduleSubtitleHide(double seconds) { subtitles_.hideAfter(seconds); }
  void showTransientSubtitle(const std::string& text, double seconds) override { subtitles_.show(text, seconds); }

  // Control-center bridge.
  void syncWithControlCenterBridge() override;

  // Speech.
  void speak(const std::string& text) { speech_->speak(text); }
  void speakAnswer(const std::string& text) override { speech_->speakAnswer(text); }
  void prepareToSpeak() override { speech_->prepare(); }
  void setVoiceGender(const std::string& gender) { speech_->setVoiceGender(gender); }
  void speakVoiceSample() { speech_->speakVoiceSample(); }
  void openVoiceDownloads() { speech_->openVoiceDownloads(); }
  void trackAgentVoice(double estimatedSeconds) { speech_->trackAgentVoice(estimatedSeconds); }
  void toggleRealWebVoiceMode() {
    session_->userStartedVoiceCall();
    speech_->toggleRealWebVoiceMode();
  }
  void startPushToTalk() { pushToTalk_->start(); }
  void stopPushToTalk() { pushToTalk_->stop(); }

  // Mascot identity and appearance.
  [[nodiscard]] std::string mascotKey() const { return mascotKeyFor(config.get()); }
  [[nodiscard]] std::string defaultMascotName() const { return defaultMascotNameFor(config.get()); }
  [[nodiscard]] std::string mascotName() const override { return mascotNameFor(config.get()); }
  [[nodiscard]] BorderAccent activeAccent() const;
  void setBorderAccent(BorderAccent accent) { dotAppearance_->setBorderAccent(accent); }
  void applyDotAppearanceInWebSession(const std::optional<std::string>& mascotName,
                                      const std::optional<std::string>& colorName) override {
    dotAppearance_->apply(mascotName, colorName);
  }
  void selectOfficialDotMascot(const std::string& name) { dotAppearance_->selectOfficialDotMascot(name); }
  void selectOfficialDotColor(const std::string& name) { dotAppearance_->selectOfficialDotColor(name); }
  void setMascotName(const std::string& name) { dotAppearance_->setMascotName(name); }
  void saveDotMascotBase64ToDisk(const std::string& dataUrl) override { dotAppearance_->saveBase64ToDisk(dataUrl); }
  void loadSavedDotMascotImageFromDisk() { dotAppearance_->loadSavedImage(); }

  // Updates.
  void startUpdateChecks() { updates_->start(); }
  void checkForUpdates(bool userInitiated = true) { updates_->check(userInitiated); }
  void installUpdate() { updates_->install(); }
  [[nodiscard]] const std::string& currentAppVersion() const { return updates_->currentVersion(); }

  // Starting at login. The entry can change by hand at any time, so it is read
  // again whenever it is shown; a set that could not be made leaves the state as
  // the file says.
  void readStartAtLogin() { startsAtLogin.set(autostart_ && autostart_->state() == AutostartState::enabled); }
  void setStartAtLogin(bool on);

  // Power saving.
  void restWebSessionIfIdle() { rest_->restIfIdle(); }
  void wakeWebSession() override {
    if (rest_) rest_->wake();
  }
  [[nodiscard]] bool webSessionAsleep() const { return rest_->asleep(); }

  // Developer hooks.
  void writeWebViewDebugLog(const Json& record) override;
  [[nodiscard]] const LocalVirirodadConfig& lockedConfig() const override { return config.get(); }
  bool serveDeveloperRequests() override { return developerRequests_->serve(); }

  // WebViewDelegate: the session's own callbacks go to its host, navigation and
  // windows to the account lock.
  bool decidePolicy(WebView& /*view*/, const NavigationRequest& request) override {
    return integrityLock_->decidePolicy(request);
  }
  void didFinish(WebView& view) override { session_->didFinish(view); }
  WebView* createWebView(WebView& view, const NavigationRequest& request) override {
    return integrityLock_->createPopup(view, request);
  }
  void webViewDidClose(WebView& view) override { integrityLock_->viewClosed(view); }
  bool decidePermission(WebView& /*view*/, const PermissionRequest& request) override {
    return session_->decidePermission(request);
  }
  void webProcessTerminated(WebView& view) override { session_->webProcessTerminated(view); }
  void didCommitMainFrame(WebView& view) override { session_->didCommitMainFrame(view); }
  void webProcessResponsivenessChanged(WebView& view, bool responsive) override {
    session_->webProcessResponsivenessChanged(view, responsive);
  }
  void microphoneCaptureChanged(WebView& view, bool capturing) override {
    session_->microphoneCaptureChanged(view, capturing);
  }

  // Host interfaces of the components.
  void pageReplaced(const std::string& reason) override { conversation_->pageReplaced(reason); }
  [[nodiscard]] std::optional<std::string> pageContractFault() const override {
    return conversation_->pageContractFault();
  }
  void answerStreaming(bool streaming) override {
    answerStreaming_ = streaming;
    announcer_.hold(streaming || isPushToTalk.get());
  }
  void pageContractChanged() override {
    if (auto fault = conversation_->pageContractFault()) showConnectionDiagnostic(*fault);
  }
  void forgetConversationPage() override { conversation_->forgetPage(); }
  void reloadUnderAccountLock() override;

 private:
  explicit RealVirirodadStore(StoreEnvironment env);

  StoreEnvironment env_;
  ControlCenterBridge bridge_{
      {env_.http, env_.loopbackListener, [this](const Json& record) { writeWebViewDebugLog(record); }}};
  SubtitleSlot subtitles_{*env_.scheduler, subtitle};
  // Nothing is announced while an answer streams in or the user is talking.
  bool answerStreaming_ = false;
  SubtitleAnnouncer announcer_{*env_.scheduler, [this](const std::string& text) { subtitleAnnounced.emit(text); }};
  std::vector<Subscription> announcerInputs_;
  std::shared_ptr<SessionHost> session_;
  bool started_ = false;
  std::unique_ptr<WebSessionRest> rest_;
  std::shared_ptr<IntegrityLock> integrityLock_;
  std::shared_ptr<SessionProbe> probe_;
  std::shared_ptr<Conversation> conversation_;
  std::shared_ptr<AssistantSwitch> assistantSwitch_;
  std::shared_ptr<DotAppearance> dotAppearance_;
  std::shared_ptr<SpeechOutput> speech_;
  std::shared_ptr<PushToTalk> pushToTalk_;
  std::shared_ptr<ConfigurationStore> configStore_;
  std::unique_ptr<DeveloperRequests> developerRequests_;
  std::shared_ptr<Updates> updates_;
  std::unique_ptr<ActivityMeter> meter_;
  std::unique_ptr<AutostartEntry> autostart_;
  TaskHandle firstLockTask_;
  Json lastDebugLogEntry_;  // The last debug log entry written, without its time.
};

}  // namespace viri
