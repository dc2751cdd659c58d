// The embedded web engine as the rest of the program sees it: one long-lived view
// with a persistent login, script evaluation, cookies, site data, and the policy,
// pop-up, close and permission callbacks routed to a delegate.
//
// Threading: main thread only; every callback runs on the main thread.
// Lifetimes: a callback may arrive after its caller is gone, so callers pass
// callbacks that hold themselves weakly (see weakly() in core/scheduler.h). The
// delegate is held weakly by the view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/observable.h"

namespace viri {

struct Cookie {
  std::string name;
  std::string domain;
};

// One site's stored data, named by its bare domain.
struct WebsiteDataRecord {
  std::string displayName;
  std::shared_ptr<void> engineHandle;  // Opaque to callers; used for removal.
};

struct ScriptResult {
  // The script's final value as text: a string as it is, any other value in its
  // JSON form; no value when the script failed or returned nothing usable.
  std::optional<std::string> value;
  // A readable description of the failure; empty on success.
  std::string error;
};

enum class NavigationKind {
  Navigation,  // A navigation inside an existing frame.
  NewWindow,   // A navigation that wants a new window (no target frame).
  Response,    // The response of a navigation, where the main frame is known.
};

struct NavigationRequest {
  std::string url;
  NavigationKind kind = NavigationKind::Navigation;
  // Known for responses only: navigation actions of the engine do not tell the
  // main document from a sub-frame.
  std::optional<bool> isMainFrame;
  // Whether the user's own click or key press led to it (new windows only): a page
  // may open a window by itself, but only the user may bring one to the front.
  bool userGesture = false;
};

enum class PermissionKind { Microphone, Camera, MicrophoneAndCamera, DisplayCapture, Other };

struct PermissionRequest {
  PermissionKind kind = PermissionKind::Other;
  // The address of the document that asks, as far as the engine tells it: the
  // document committed in the main frame, never an address still loading.
  std::string requestingURL;
};

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // True allows the navigation, false cancels it.
  virtual bool decidePolicy(WebView& view, const NavigationRequest& request) = 0;
  virtual void didFinish(WebView& view) = 0;
  // A page asks for a new window. Return a view made with createRelatedView() to
  // let it open there, or nullptr to refuse.
  virtual WebView* createWebView(WebView& view, const NavigationRequest& request) = 0;
  virtual void webViewDidClose(WebView& view) = 0;
  // True grants the request.
  virtual bool decidePermission(WebView& view, const PermissionRequest& request) = 0;
  // The engine's page process ended: it crashed, was killed, or was ended through
  // terminateWebProcess().
  virtual void webProcessTerminated(WebView& view) = 0;
  // A new document took the main frame: its load committed, so whatever the old
  // document showed is gone. Same-document navigations (history.pushState) do not
  // count.
  virtual void didCommitMainFrame(WebView& /*view*/) {}
  // The page process stopped or started answering the engine's pings again. A page
  // stuck in a script loop turns unresponsive a few seconds after it starts.
  virtual void webProcessResponsivenessChanged(WebView& /*view*/, bool /*responsive*/) {}
  // The page started or stopped capturing the microphone.
  virtual void microphoneCaptureChanged(WebView& /*view*/, bool /*capturing*/) {}
};

struct WebViewConfiguration {
  bool persistentWebsiteData = true;
  bool scriptsCanOpenWindows = true;
  bool mediaPlaybackRequiresUserGesture = false;
  int width = 980;
  int height = 700;
};

class WebView {
 public:
  virtual ~WebView() = default;

  virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;
  virtual void setCustomUserAgent(const std::string& agent) = 0;
  [[nodiscard]] virtual std::string customUserAgent() const = 0;

  virtual void load(const std::string& url, double timeoutSeconds) = 0;
  virtual void stopLoading() = 0;

  [[nodiscard]] virtual std::string url() const = 0;  // Empty when the view has none.
  [[nodiscard]] virtual bool isLoading() const = 0;
  [[nodiscard]] virtual double estimatedProgress() const = 0;
  // Fire on every change; callers read the initial value themselves.
  [[nodiscard]] virtual Subscription observeLoading(std::function<void(bool)> fn) = 0;
  [[nodiscard]] virtual Subscription observeProgress(std::function<void(double)> fn) = 0;
  [[nodiscard]] virtual Subscription observeURL(std::function<void(const std::string&)> fn) = 0;

  // The program's scripts run in a script world of the program's own: they share
  // the page's document, and the events they dispatch reach the page's listeners,
  // but the page's script globals, prototypes and expando properties are not
  // theirs, so a page that replaces JSON, String or getSelection cannot change
  // what they read. Their own globals (window.__qen...) live in that world too.
  virtual void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) = 0;
  // Runs the body of an async function with the named string arguments bound as
  // variables, in the program's world; a returned promise is awaited. Arguments
  // reach the page unchanged, whatever characters they hold.
  virtual void callAsyncJavaScript(const std::string& body,
                                   const std::vector<std::pair<std::string, std::string>>& arguments,
                                   std::function<void(ScriptResult)> done) = 0;
  // Runs a script in the page's own world, where it sees what the page's scripts
  // see (their globals, and the properties frameworks keep on elements).
  virtual void evaluateJavaScriptInPageWorld(const std::string& script, std::function<void(ScriptResult)> done) = 0;

  virtual void getAllCookies(std::function<void(std::vector<Cookie>)> done) = 0;
  // Fires whenever any cookie of the view's session is set, changed or removed.
  [[nodiscard]] virtual Subscription observeCookies(std::function<void()> fn) = 0;
  virtual void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> done) = 0;
  virtual void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> done) = 0;

  // Whether the page process answers; true while the view has none yet.
  [[nodiscard]] virtual bool isWebProcessResponsive() const = 0;
  // Ends the page process; the delegate then hears webProcessTerminated().
  virtual void terminateWebProcess() = 0;

  // A view for a pop-up that shares cookies and session with this one.
  virtual std::shared_ptr<WebView> createRelatedView() = 0;
};

// The window that holds the web view while nobody looks at it: mapped, so the page
// runs at full speed and still receives permission requests, but never seen.
class HiddenHostWindow {
 public:
  virtual ~HiddenHostWindow() = default;
  virtual void attach(WebView& view) = 0;
  // Gives the view the keyboard focus inside the window, so that key events that
  // scripts produce reach the page.
  virtual void makeFirstResponder(WebView& view) = 0;
  virtual void orderOut() = 0;
  virtual void orderBack() = 0;
  // Whether the view is in this window now (not borrowed by the settings window).
  [[nodiscard]] virtual bool holds(WebView& view) const = 0;
};

// A small visible window around a sign-in pop-up's view, with a line that shows
// the address it is on. Closing it by the user hides it; close() ends it.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  [[nodiscard]] virtual bool isVisible() const = 0;
  virtual void present() = 0;
  virtual void close() = 0;
  // Shows the window's title and the address line.
  virtual void showPage(const std::string& title, const std::string& address) = 0;
};

class WebEngineFactory {
 public:
  virtual ~WebEngineFactory() = default;
  virtual std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) = 0;
  virtual std::unique_ptr<HiddenHostWindow> createHiddenHostWindow(int x, int y, int width, int height) = 0;
  // A titled, closable, resizable window centred on screen, shown in front.
  virtual std::unique_ptr<PopupWindow> createPopupWindow(WebView& content, const std::string& title, int width,
                                                         int height) = 0;
};

}  // namespace viri
