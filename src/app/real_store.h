// The program's single observable store. It owns every piece of state that a view
// shows, as published properties, and every long-lived resource: the embedded web
// view and its hidden host window, the speech synthesiser and all timers. Its
// operations are defined in the files of the subsystems that own them.
//
// Threading: main thread only. Lifetime: made once by the composition root through
// create() and kept for the whole process; timers and callbacks hold it weakly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/alerts.h"
#include "config/configuration_store.h"
#include "config/l10n.h"
#include "config/local_config.h"
#include "conversation/control_center_bridge.h"
#include "conversation/http_client.h"
#include "core/json_util.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/url.h"
#include "mascot/mascot_types.h"
#include "voice/speech_synthesizer.h"
#include "websession/assistant_catalog.h"
#include "websession/integrity_lock.h"
#include "websession/page_recovery.h"
#include "websession/web_engine.h"

namespace viri {

inline constexpr const char* WEB_USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Safari/605.1.15";

struct DotMascotImage {
  std::string pngBytes;
  int width = 0;
  int height = 0;
  bool operator==(const DotMascotImage&) const = default;
};

struct AvailableUpdate {
  std::string version;
  std::string downloadURL;
  std::string notes;
  bool operator==(const AvailableUpdate&) const = default;
};

// What the store needs from the world; the composition root wires real parts,
// tests wire fakes.
struct StoreEnvironment {
  std::shared_ptr<Scheduler> scheduler;
  std::shared_ptr<WebEngineFactory> webEngine;
  std::shared_ptr<SpeechSynthesizer> synthesizer;
  std::shared_ptr<Alerts> alerts;
  std::shared_ptr<HttpClient> http;
  L10n* l10n = nullptr;
  // Where the developer copy of the configuration and the request files live.
  std::filesystem::path devDir;
  // The user's configuration folder; no value when the platform reports none.
  std::optional<std::filesystem::path> userConfigDir;
  // This machine's network name, shown in the permissions summary.
  std::string hostName;
};

class RealVirirodadStore : public WebViewDelegate,
                           public IntegrityLockHost,
                           public std::enable_shared_from_this<RealVirirodadStore> {
 public:
  // Builds the store and runs its start-up steps.
  static std::shared_ptr<RealVirirodadStore> create(StoreEnvironment env);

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
  Published<std::optional<DotMascotImage>> liveDotMascotImage;
  Published<bool> isUpdatingDotMascot{false};
  Published<std::optional<std::string>> voiceNote;
  Published<std::optional<AvailableUpdate>> availableUpdate;
  Published<bool> isUpdating{false};
  Published<bool> isPushToTalk{false};

  // Set by the application delegate at launch.
  std::function<void()> onOpenSettings;

  // Launch and timers.
  [[nodiscard]] Scheduler& scheduler() const { return *env_.scheduler; }
  [[nodiscard]] const StoreEnvironment& environment() const { return env_; }
  [[nodiscard]] WebView& webView() const { return *webView_; }

  // Configuration file.
  [[nodiscard]] std::vector<std::filesystem::path> configFileURLs() const;
  void loadConfigFromDisk();
  void saveConfigToDisk();

  // Localization.
  void setAppLanguage(const std::optional<std::string>& code);

  // Catalog.
  [[nodiscard]] AssistantDefinition currentAssistant() const { return currentAssistantFor(config.get()); }
  [[nodiscard]] std::optional<Url> lockedAgentURL() const { return lockedAgentURLFor(config.get()); }

  // Sets the one line of connection status, with a warning about the configuration
  // file added while that file cannot be read.
  void showConnectionDiagnostic(const std::string& text);

  // Web session host.
  void reattachWebViewToHiddenHost();
  void loadSelectedAssistantWebSession();

  // Session probe.
  void probeRealSession() override;
  [[nodiscard]] const std::string& lastObservedBubbleText() const { return lastObservedBubbleText_; }
  [[nodiscard]] bool hasInitializedBubbleBaseline() const { return hasInitializedBubbleBaseline_; }

  // Account integrity lock.
  void enforceSingleAccountLock(std::function<void()> completion);
  [[nodiscard]] bool isNavigationAllowedByIntegrityLock(const std::string& url, bool isMainFrame) const;
  [[nodiscard]] bool hasOauthPopupWindow() const;

  // Assistant selection.
  void selectAssistant(const std::string& id);
  // Asks before a real switch; the answer arrives later, and nothing changes until then.
  void confirmAndSelectAssistant(const std::string& id);

  // Prompt delivery and answers.
  void onMascotTap();
  // No value sends the capsule's commandInput.
  void sendPromptToRealWebSession(const std::optional<std::string>& prompt = std::nullopt);
  [[nodiscard]] bool isAwaitingAnswer() const { return pollTimer_.pending(); }
  void presentRealAnswer(const std::string& answer);
  // Presents a message the agent wrote by itself, once, after a first baseline.
  void proactiveCheck(const std::string& latestBubble);
  void scheduleSubtitleHide(double seconds);
  void showTransientSubtitle(const std::string& text, double seconds) override;

  // Control-center bridge.
  void syncWithControlCenterBridge();

  // Speech.
  void speak(const std::string& text);
  void speakAnswer(const std::string& text);
  void setVoiceGender(const std::string& gender);
  void speakVoiceSample();
  void openVoiceDownloads();
  void toggleRealWebVoiceMode();
  void trackAgentVoice();
  void startPushToTalk();
  void stopPushToTalk();

  // Mascot identity and appearance.
  [[nodiscard]] std::string mascotKey() const;
  [[nodiscard]] std::string defaultMascotName() const;
  [[nodiscard]] std::string mascotName() const;
  [[nodiscard]] BorderAccent activeAccent() const;
  void setBorderAccent(BorderAccent accent);
  void applyDotAppearanceInWebSession(const std::optional<std::string>& mascotName,
                                      const std::optional<std::string>& colorName);
  void selectOfficialDotMascot(const std::string& name);
  void selectOfficialDotColor(const std::string& name);
  void setMascotName(const std::string& name);
  void saveDotMascotBase64ToDisk(const std::string& dataUrl);
  void loadSavedDotMascotImageFromDisk();

  // Updates.
  void startUpdateChecks();
  void checkForUpdates();
  void installUpdate();

  // Power saving.
  void restWebSessionIfIdle();
  void wakeWebSession();

  // Developer hooks.
  void writeWebViewDebugLog(const Json& record) override;
  [[nodiscard]] const LocalVirirodadConfig& lockedConfig() const override { return config.get(); }

  // WebViewDelegate.
  bool decidePolicy(WebView& view, const NavigationRequest& request) override;
  void didFinish(WebView& view) override;
  WebView* createWebView(WebView& view, const NavigationRequest& request) override;
  void webViewDidClose(WebView& view) override;
  bool decidePermission(WebView& view, const PermissionRequest& request) override;
  void webProcessTerminated(WebView& view) override;
  void didCommitMainFrame(WebView& view) override;
  void webProcessResponsivenessChanged(WebView& view, bool responsive) override;

 private:
  explicit RealVirirodadStore(StoreEnvironment env);
  void start();
  void meterTick();
  // Session probe stages.
  bool serveDeveloperRequests();
  bool claimRequest(const std::filesystem::path& path, const std::string& content);
  void evaluateProbe(const AssistantDefinition& assistant, const std::vector<Cookie>& serviceCookies,
                     const std::optional<std::string>& loginCookie, const ScriptResult& result);
  // Answer poll.
  // The counters of one answer poll; they live as long as its timer.
  struct AnswerPoll {
    int ticks = 0;
    std::string lastText;
    int stable = 0;
    bool ended = false;
  };
  void pollTick(const std::shared_ptr<AnswerPoll>& poll);
  void readAnswer(const std::shared_ptr<AnswerPoll>& poll, const ScriptResult& result);
  void stopAnswerPoll();
  // Ends a running poll whose page is gone and asks the user to try again.
  void abandonAnswerPoll(const std::string& reason);

  StoreEnvironment env_;
  ControlCenterBridge bridge_{env_.http};
  std::shared_ptr<WebView> webView_;
  std::unique_ptr<HiddenHostWindow> hiddenHostWindow_;
  std::optional<double> lastWebProcessCrash_;
  std::string lastDeadPageURL_;
  bool switchQuestionOpen_ = false;
  std::shared_ptr<IntegrityLock> integrityLock_;
  std::shared_ptr<ConfigurationStore> configStore_;
  TaskHandle crashReload_;
  UnresponsivePageWatch unresponsivePageWatch_{*env_.scheduler};
  double lastWebActivity_ = 0.0;
  bool webSessionAsleep_ = false;
  std::string lastObservedBubbleText_;
  bool hasInitializedBubbleBaseline_ = false;
  bool didAttemptInitialMascotFetch_ = false;
  std::optional<std::string> announcedUpdateVersion_;
  std::vector<Subscription> cancellables_;
  std::set<std::string> stuckRequestsNoted_;
  TaskHandle verifyTimer_;
  TaskHandle meterTimer_;
  TaskHandle pollTimer_;
  std::shared_ptr<AnswerPoll> answerPoll_;
  TaskHandle subtitleWorkItem_;
  TaskHandle updateTimer_;
  TaskHandle agentVoiceTimer_;
  TaskHandle firstLockTask_;
};

}  // namespace viri
