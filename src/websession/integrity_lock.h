// The account integrity lock: removes the site data of the other services, keeps
// main-frame navigation on the selected service and agent, and hosts sign-in
// pop-ups that share the session. The rules themselves are the pure functions of
// integrity_rules.h; this component owns the lock's state: its runs, the pending
// completion, the clean-up after a refused answer and the pop-up.
//
// Threading: main thread only. Lifetime: owned by the store through a shared
// pointer; engine callbacks hold it weakly, and its timer stops with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/l10n.h"
#include "config/local_config.h"
#include "core/json_util.h"
#include "core/scheduler.h"
#include "core/url.h"
#include "websession/web_engine.h"

namespace viri {

// What the lock needs from the rest of the program.
class IntegrityLockHost {
 public:
  virtual ~IntegrityLockHost() = default;
  [[nodiscard]] virtual const LocalVirirodadConfig& lockedConfig() const = 0;
  virtual void showTransientSubtitle(const std::string& text, double seconds) = 0;
  virtual void writeWebViewDebugLog(const Json& record) = 0;
  // A pop-up closed: a sign-in may have completed.
  virtual void probeRealSession() = 0;
};

class IntegrityLock : public std::enable_shared_from_this<IntegrityLock> {
 public:
  struct Parts {
    Scheduler& scheduler;
    WebView& mainView;
    // Where the main view is while nobody looks at it.
    const HiddenHostWindow& hostWindow;
    WebEngineFactory& engine;
    L10n& l10n;
    std::weak_ptr<IntegrityLockHost> host;
    // Receives the pop-up view's navigation and window callbacks.
    std::weak_ptr<WebViewDelegate> popupDelegate;
  };
  explicit IntegrityLock(Parts parts);

  // Removes the other services' site data, then calls the completion. A later run
  // takes over from one still waiting for the engine (see the definition).
  void enforce(std::function<void()> completion);
  [[nodiscard]] bool isNavigationAllowed(const std::string& url, bool isMainFrame) const;
  // The navigation policy for any view of the session: true lets it proceed.
  bool decidePolicy(const NavigationRequest& request);
  // A page asks for a new window: the sign-in pop-up's view, or nullptr.
  WebView* createPopup(WebView& opener, const NavigationRequest& request);
  // A view asked to close; false when it was not the pop-up's.
  bool viewClosed(WebView& view);
  void closePopup();
  [[nodiscard]] bool hasPopup() const { return popupWindow_ != nullptr; }

 private:
  void finishRun();
  void showPopupAddress(const std::string& url);

  Scheduler& scheduler_;
  WebView& mainView_;
  const HiddenHostWindow& hostWindow_;
  WebEngineFactory& engine_;
  L10n& l10n_;
  std::weak_ptr<IntegrityLockHost> host_;
  std::weak_ptr<WebViewDelegate> popupDelegate_;
  std::uint64_t run_ = 0;
  std::function<void()> pendingCompletion_;
  std::shared_ptr<WebView> popupView_;
  std::unique_ptr<PopupWindow> popupWindow_;
  Subscription popupAddress_;
  TaskHandle cleanup_;
};

}  // namespace viri
