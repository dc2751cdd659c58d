// The hidden web session: the one web view with the user's login, the window that
// holds it while nobody looks at it, what it loads, the page state it publishes,
// which page may use the microphone, and bringing the page back when its process
// dies or hangs.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; the view's observers and the recovery timers hold it weakly or are
// members, so they stop with it. The published properties it writes belong to the
// store and outlive it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/json_util.h"
#include "core/observable.h"
#include "core/scheduler.h"
#include "core/mascot_types.h"
#include "websession/page_recovery.h"
#include "websession/web_engine.h"

namespace viri {

inline constexpr const char* WEB_USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.5 Safari/605.1.15";

// What the session tells the rest of the program, and what it needs from it.
class SessionHostEvents {
 public:
  virtual ~SessionHostEvents() = default;
  // The page finished loading or stopped loading: time to look at it.
  virtual void probeRealSession() = 0;
  // The document that was shown is gone (its process died, or a new one took the
  // main frame); the reason is written to the debug log.
  virtual void pageReplaced(const std::string& reason) = 0;
  virtual void wakeWebSession() = 0;
  virtual void showConnectionDiagnostic(const std::string& text) = 0;
  virtual void writeWebViewDebugLog(const Json& record) = 0;
};

class SessionHost : public std::enable_shared_from_this<SessionHost> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebEngineFactory& engine;
    L10n& l10n;
    const Published<LocalVirirodadConfig>& config;
    Published<std::string>& currentURLString;
    Published<bool>& isLoadingPage;
    Published<double>& loadProgress;
    // Push-to-talk is on: the user is speaking to the program now.
    const Published<bool>& isPushToTalk;
    // Shows the user that the page listens while it holds the microphone.
    Published<MascotActivityState>& activityState;
    std::weak_ptr<SessionHostEvents> events;
  };
  // Makes the view and its hidden host window.
  static std::shared_ptr<SessionHost> create(Parts parts);

  [[nodiscard]] WebView& view() const { return *view_; }
  [[nodiscard]] HiddenHostWindow& hostWindow() const { return *hostWindow_; }

  // Routes the view's callbacks, puts it into its window and starts publishing the
  // loading state. The views see the initial values through the main loop too, so
  // the probe that the initial "not loading" triggers runs just after start-up.
  void start(std::weak_ptr<WebViewDelegate> delegate);
  void reattachToHiddenHost();
  void loadSelectedAssistant();

  // The user asked for the web application's own voice call: its page may take the
  // microphone while the call lasts (see the definition).
  void userStartedVoiceCall();

  // The view's callbacks that concern the session itself.
  void didFinish(WebView& view);
  [[nodiscard]] bool decidePermission(const PermissionRequest& request) const;
  void microphoneCaptureChanged(WebView& view, bool capturing);
  void webProcessTerminated(WebView& view);
  void didCommitMainFrame(WebView& view);
  void webProcessResponsivenessChanged(WebView& view, bool responsive);

 private:
  explicit SessionHost(Parts parts);
  void load(const std::string& address);

  Scheduler& scheduler_;
  WebEngineFactory& engine_;
  L10n& l10n_;
  const Published<LocalVirirodadConfig>& config_;
  Published<std::string>& currentURLString_;
  Published<bool>& isLoadingPage_;
  Published<double>& loadProgress_;
  const Published<bool>& isPushToTalk_;
  Published<MascotActivityState>& activityState_;
  std::weak_ptr<SessionHostEvents> events_;

  std::shared_ptr<WebView> view_;
  std::unique_ptr<HiddenHostWindow> hostWindow_;
  std::vector<Subscription> observers_;
  std::optional<PageDeath> lastDeath_;
  bool endingHungPage_ = false;  // The process being ended had stopped answering.
  TaskHandle crashReload_;
  bool voiceCallOn_ = false;
  bool pageCapturing_ = false;
  TaskHandle voiceCallAnswer_;
  UnresponsivePageWatch unresponsivePageWatch_;
};

}  // namespace viri
