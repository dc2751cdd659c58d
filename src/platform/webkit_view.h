// One WebKitGTK web view behind the WebView port: loads with a time-out that
// restarts on progress, script evaluation raced against a time-out, cookies and site
// data of the engine's data manager, and the engine's signals turned into the
// delegate's calls. Views are made by WebKitWebEngine, or by a view for its pop-ups.
//
// Threading: main thread only; every signal and callback runs on the main thread.
// Lifetimes: a view is held by shared_ptr and owns its widget, a GCancellable and
// its timers. Asynchronous callbacks hold the view weakly and give up when it is
// gone or the operation was cancelled; signal handlers are disconnected when it
// ends. The delegate is held weakly.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/observable.h"
#include "core/scheduler.h"
#include "platform/gobject_ptr.h"
#include "platform/script_timeout.h"
#include "websession/web_engine.h"

namespace viri {

class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
 public:
  // Takes a reference of its own to widget, a WebKitWebView; call connectSignals()
  // once the view is held by shared_ptr.
  WebKitView(GtkWidget* widget, std::shared_ptr<Scheduler> scheduler, double scriptTimeoutSeconds);
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;
  ~WebKitView() override;

  void connectSignals();

  [[nodiscard]] GtkWidget* widget() const { return widget_.get(); }
  [[nodiscard]] WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget_.get()); }
  // Evaluations still waiting for an answer or their time-out; tests read it to see
  // that neither way of ending leaves one behind.
  [[nodiscard]] std::size_t pendingScriptCount() const { return scriptTimeouts_.pendingCount(); }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  void setCustomUserAgent(const std::string& agent) override;
  [[nodiscard]] std::string customUserAgent() const override;

  void load(const std::string& url, double timeoutSeconds) override;
  void stopLoading() override;

  [[nodiscard]] std::string url() const override;
  [[nodiscard]] bool isLoading() const override;
  [[nodiscard]] double estimatedProgress() const override;
  Subscription observeLoading(std::function<void(bool)> fn) override;
  Subscription observeProgress(std::function<void(double)> fn) override;
  Subscription observeURL(std::function<void(const std::string&)> fn) override;
  Subscription observeCookies(std::function<void()> fn) override;

  void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) override;
  void evaluateJavaScriptInPageWorld(const std::string& script, std::function<void(ScriptResult)> done) override;
  void callAsyncJavaScript(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                           std::function<void(ScriptResult)> done) override;

  void getAllCookies(std::function<void(std::vector<Cookie>)> done) override;
  void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> done) override;
  void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> done) override;

  [[nodiscard]] bool isWebProcessResponsive() const override;
  void terminateWebProcess() override;

  std::shared_ptr<WebView> createRelatedView() override;

 private:
  // world nullptr is the page's own.
  void evaluateIn(const char* world, const std::string& script, std::function<void(ScriptResult)> done);
  void armLoadTimeout();
  void loadProgressed();
  std::function<void(ScriptResult)> raceTimeout(std::function<void(ScriptResult)> done);
  void nudgeResponsivenessCheck();
  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  GtkWidget* onCreate(WebKitNavigationAction* action);
  gboolean onPermission(WebKitPermissionRequest* request);
  [[nodiscard]] WebKitWebsiteDataManager* dataManager() const;
  [[nodiscard]] WebKitCookieManager* cookieManager() const;
  void connect(GObject* obj, const char* signal, GCallback cb);

  GObjectPtr<GtkWidget> widget_;
  GObjectPtr<GCancellable> cancellable_;
  std::shared_ptr<Scheduler> scheduler_;
  double scriptTimeoutSeconds_;
  std::weak_ptr<WebViewDelegate> delegate_;
  Signal<bool> loadingChanged_;
  Signal<double> progressChanged_;
  Signal<std::string> urlChanged_;
  // The cookie manager is watched from the first observer on: it then reports
  // every change of the session's cookies.
  Signal<> cookiesChanged_;
  bool cookiesWatched_ = false;
  bool loadFailed_ = false;
  // The address of the document the main frame last committed.
  std::string committedURL_;
  std::uint64_t loadGeneration_ = 0;
  double loadTimeoutSeconds_ = 0.0;
  // True from load() until that load finishes: only then does progress restart the
  // load time-out, even after the time-out has run once.
  bool loadWatched_ = false;
  TaskHandle loadTimeout_;
  ScriptTimeouts scriptTimeouts_;
  std::vector<SignalConnection> connections_;
};

// The GTK widget of a view made by WebKitWebEngine; nullptr for any other view.
GtkWidget* webViewWidget(WebView& view);

}  // namespace viri
