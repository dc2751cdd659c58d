// Helpers for tests that drive the real WebKitGTK engine: a main loop that runs
// until a condition holds (always bounded), an HTTP server on loopback that serves
// the pages a test defines, and a harness holding one engine, view and hidden host.
#pragma once

#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/glib_scheduler.h"
#include "platform/webkit_web_engine.h"

namespace viri::test {

// Runs the main loop until done() is true or the time is up; returns done().
inline bool runUntil(const std::function<bool()>& done, double seconds = 10.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done() && std::chrono::steady_clock::now() < end) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return done();
}

inline void spin(double seconds) {
  runUntil([] { return false; }, seconds);
}

class PageServer {
 public:
  struct Page {
    Page() = default;
    Page(std::string b, std::vector<std::pair<std::string, std::string>> h = {},
         std::string type = "text/html; charset=utf-8")
        : body(std::move(b)), headers(std::move(h)), contentType(std::move(type)) {}
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "text/html; charset=utf-8";
  };

  PageServer() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(
        server_, nullptr,
        +[](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
          auto* self = static_cast<PageServer*>(data);
          self->requests.emplace_back(path);
          const char* host = g_uri_get_host(soup_server_message_get_uri(msg));
          self->hosts.emplace_back(host ? host : "");
          auto it = self->pages.find(path);
          if (it == self->pages.end()) {
            soup_server_message_set_status(msg, 404, nullptr);
            return;
          }
          auto* headers = soup_server_message_get_response_headers(msg);
          for (const auto& [name, value] : it->second.headers)
            soup_message_headers_append(headers, name.c_str(), value.c_str());
          soup_server_message_set_status(msg, 200, nullptr);
          soup_server_message_set_response(msg, it->second.contentType.c_str(), SOUP_MEMORY_COPY,
                                           it->second.body.data(), it->second.body.size());
        },
        this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error) {
      g_error_free(error);
      return;
    }
    GSList* uris = soup_server_get_uris(server_);
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;
  ~PageServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  // host is "127.0.0.1" or "localhost": two sites on one server.
  [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + path;
  }

  std::map<std::string, Page> pages;
  std::vector<std::string> requests;
  std::vector<std::string> hosts;  // The host each request named, in the same order.

 private:
  SoupServer* server_ = nullptr;
  int port_ = 0;
};

// Allows every navigation, opens no pop-ups, refuses permissions, counts loads.
class CountingDelegate : public WebViewDelegate {
 public:
  bool decidePolicy(WebView&, const NavigationRequest&) override { return true; }
  void didFinish(WebView&) override { ++finished; }
  WebView* createWebView(WebView&, const NavigationRequest&) override { return nullptr; }
  void webViewDidClose(WebView&) override {}
  bool decidePermission(WebView&, const PermissionRequest&) override { return false; }
  void webProcessTerminated(WebView&) override {}
  int finished = 0;
};

// One engine with its own data folders, a view in a hidden host window, and the
// delegate the test gives it.
class WebKitHarness {
 public:
  explicit WebKitHarness(std::shared_ptr<CountingDelegate> delegate, double scriptTimeout = 20.0,
                         bool mockCaptureDevices = false)
      : delegate_(std::move(delegate)) {
    char pattern[] = "/tmp/viri-webkit-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    engine_ = std::make_unique<WebKitWebEngine>(WebKitWebEngine::Options{.scheduler = scheduler,
                                                                         .dataDir = dir_ / "data",
                                                                         .cacheDir = dir_ / "cache",
                                                                         .scriptTimeoutSeconds = scriptTimeout,
                                                                         .mockCaptureDevices = mockCaptureDevices});
    view = engine_->createWebView(WebViewConfiguration{});
    host = engine_->createHiddenHostWindow(40, 40, 980, 700);
    host->attach(*view);
    view->setDelegate(delegate_);
  }
  WebKitHarness(const WebKitHarness&) = delete;
  WebKitHarness& operator=(const WebKitHarness&) = delete;
  ~WebKitHarness() {
    view.reset();
    host.reset();
    engine_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Loads the page and waits until it has finished; false when it did not in time.
  bool load(const std::string& url, double seconds = 30) {
    const int before = delegate_->finished;
    view->load(url, 30);
    return runUntil([&] { return delegate_->finished > before && !view->isLoading(); }, seconds);
  }

  // Runs a script in the page's own world, as a test looks at the page: it sees the
  // page's globals (what a fixture page recorded) and not the program's.
  ScriptResult run(const std::string& script, double seconds = 20) {
    std::optional<ScriptResult> out;
    view->evaluateJavaScriptInPageWorld(script, [&](ScriptResult r) { out = std::move(r); });
    runUntil([&] { return out.has_value(); }, seconds);
    return out.value_or(ScriptResult{std::nullopt, "no answer in time"});
  }

  // Runs a script as the program runs its page programs, in the program's world.
  ScriptResult runProgram(const std::string& script, double seconds = 20) {
    std::optional<ScriptResult> out;
    view->evaluateJavaScript(script, [&](ScriptResult r) { out = std::move(r); });
    runUntil([&] { return out.has_value(); }, seconds);
    return out.value_or(ScriptResult{std::nullopt, "no answer in time"});
  }

  // Runs an asynchronous function body in the program's world and waits for its
  // (awaited) result.
  ScriptResult runAsync(const std::string& body, double seconds = 20,
                        const std::vector<std::pair<std::string, std::string>>& arguments = {}) {
    std::optional<ScriptResult> out;
    view->callAsyncJavaScript(body, arguments, [&](ScriptResult r) { out = std::move(r); });
    runUntil([&] { return out.has_value(); }, seconds);
    return out.value_or(ScriptResult{std::nullopt, "no answer in time"});
  }

  [[nodiscard]] WebKitWebEngine& engine() const { return *engine_; }
  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }

  // Sends every http request of the engine to the server as its proxy, so that a
  // page can reach any host name on loopback (https goes nowhere).
  void proxyThrough(const PageServer& server) const {
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new(server.url("").c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(engine_->context()), WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
  }

  // The engine's time-outs run on the real main loop, as in the program.
  std::shared_ptr<Scheduler> scheduler = std::make_shared<GlibScheduler>();
  std::shared_ptr<WebView> view;
  std::unique_ptr<HiddenHostWindow> host;

 private:
  std::filesystem::path dir_;
  std::shared_ptr<CountingDelegate> delegate_;
  std::unique_ptr<WebKitWebEngine> engine_;
};

}  // namespace viri::test
