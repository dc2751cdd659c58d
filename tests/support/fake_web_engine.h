// A web engine for unit tests: records what the store asks of it, answers from
// values the test sets, and lets the test fire the engine's own events.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "websession/web_engine.h"

namespace viri::test {

class FakeWebView final : public WebView {
 public:
  explicit FakeWebView(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override {
    delegate_ = std::move(delegate);
    log_->push_back("setDelegate");
  }
  void setCustomUserAgent(const std::string& agent) override {
    userAgent = agent;
    log_->push_back("setCustomUserAgent");
  }
  [[nodiscard]] std::string customUserAgent() const override { return userAgent; }

  void load(const std::string& url, double timeoutSeconds) override {
    loads.push_back({url, timeoutSeconds});
    log_->push_back("load " + url);
  }
  void stopLoading() override { log_->push_back("stopLoading"); }

  [[nodiscard]] std::string url() const override { return currentURL; }
  [[nodiscard]] bool isLoading() const override { return loading; }
  [[nodiscard]] double estimatedProgress() const override { return progress; }
  Subscription observeLoading(std::function<void(bool)> fn) override {
    log_->push_back("observeLoading");
    return loadingChanged.connect(std::move(fn));
  }
  Subscription observeProgress(std::function<void(double)> fn) override {
    log_->push_back("observeProgress");
    return progressChanged.connect(std::move(fn));
  }
  Subscription observeURL(std::function<void(const std::string&)> fn) override {
    return urlChanged.connect(std::move(fn));
  }

  void evaluateJavaScript(const std::string& script, std::function<void(ScriptResult)> done) override {
    evaluated.push_back(script);
    lastCallAsync = false;
    pendingScripts.push_back(std::move(done));
    pendingTexts.push_back(script);
  }
  // The page's own world is for the developer's scripts only; it is answered like
  // the program's but noted apart, so a test can tell which world a script ran in.
  void evaluateJavaScriptInPageWorld(const std::string& script, std::function<void(ScriptResult)> done) override {
    evaluatedInPageWorld.push_back(script);
    evaluateJavaScript(script, std::move(done));
  }
  void callAsyncJavaScript(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                           std::function<void(ScriptResult)> done) override {
    evaluated.push_back(body);
    asyncArguments.push_back(arguments);
    lastCallAsync = true;
    pendingScripts.push_back(std::move(done));
    pendingTexts.push_back(body);
  }
  // The argument "prompt" of the last asynchronous call, that is what the last send
  // program typed; empty when the last call was not one.
  [[nodiscard]] std::string lastPrompt() const {
    if (!lastCallAsync) return "";
    for (const auto& [name, value] : asyncArguments.back()) {
      if (name == "prompt") return value;
    }
    return "";
  }
  // Cookies and site data are answered through the scheduler, as the engine answers
  // later on the main loop; the delays let a test put other events in between.
  void getAllCookies(std::function<void(std::vector<Cookie>)> done) override {
    answerLater(cookieDelay, [this, done = std::move(done)] { done(cookies); });
  }
  Subscription observeCookies(std::function<void()> fn) override { return cookiesChanged.connect(std::move(fn)); }
  void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> done) override {
    answerLater(recordsDelay, [this, done = std::move(done)] { done(records); });
  }
  void removeData(const std::vector<WebsiteDataRecord>& removed, std::function<void()> done) override {
    std::vector<std::string> names;
    for (const auto& r : removed) names.push_back(r.displayName);
    answerLater(removalDelay, [this, names, done = std::move(done)] {
      for (const auto& n : names) log_->push_back("removeData " + n);
      done();
    });
  }
  // Answers the oldest waiting evaluation of exactly this script after `delay`.
  void answerScriptLater(const std::string& script, ScriptResult result, double delay) {
    answerLater(delay, [this, script, result = std::move(result)] { answerScript(script, result); });
  }
  [[nodiscard]] bool isWebProcessResponsive() const override { return responsive; }
  // As the real engine does, the delegate hears of the ended process at once.
  void terminateWebProcess() override {
    log_->push_back("terminateWebProcess");
    if (auto d = delegate_.lock()) d->webProcessTerminated(*this);
  }
  std::shared_ptr<WebView> createRelatedView() override { return std::make_shared<FakeWebView>(log_); }

  // Answers the oldest script still waiting.
  void answerScript(ScriptResult result) {
    auto done = std::move(pendingScripts.front());
    pendingScripts.pop_front();
    pendingTexts.pop_front();
    done(std::move(result));
  }
  // Answers the oldest waiting evaluation of exactly this script; false if none waits.
  bool answerScript(const std::string& script, ScriptResult result) {
    for (std::size_t i = 0; i < pendingTexts.size(); ++i) {
      if (pendingTexts[i] != script) continue;
      auto done = std::move(pendingScripts[i]);
      pendingScripts.erase(pendingScripts.begin() + static_cast<std::ptrdiff_t>(i));
      pendingTexts.erase(pendingTexts.begin() + static_cast<std::ptrdiff_t>(i));
      done(std::move(result));
      return true;
    }
    return false;
  }
  void setLoading(bool value) {
    loading = value;
    loadingChanged.emit(value);
  }
  [[nodiscard]] std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  // The engine's own events, as the page process and the loader would cause them.
  void commitMainFrame(const std::string& url) {
    currentURL = url;
    if (auto d = delegate_.lock()) d->didCommitMainFrame(*this);
  }
  void setResponsive(bool value) {
    responsive = value;
    if (auto d = delegate_.lock()) d->webProcessResponsivenessChanged(*this, value);
  }
  void crash() {
    if (auto d = delegate_.lock()) d->webProcessTerminated(*this);
  }

  struct Load {
    std::string url;
    double timeout;
  };
  std::string userAgent;
  std::string currentURL;
  bool loading = false;
  bool responsive = true;
  double progress = 0.0;
  std::vector<Load> loads;
  std::vector<std::string> evaluated;
  std::vector<std::string> evaluatedInPageWorld;
  std::vector<std::vector<std::pair<std::string, std::string>>> asyncArguments;
  std::deque<std::function<void(ScriptResult)>> pendingScripts;
  std::deque<std::string> pendingTexts;
  bool lastCallAsync = false;
  std::vector<Cookie> cookies;
  std::vector<WebsiteDataRecord> records;
  Signal<bool> loadingChanged;
  Signal<double> progressChanged;
  Signal<std::string> urlChanged;
  Signal<> cookiesChanged;
  // Without a scheduler every answer comes at once.
  Scheduler* scheduler = nullptr;
  double cookieDelay = 0.0;
  double recordsDelay = 0.0;
  double removalDelay = 0.0;

 private:
  void answerLater(double delay, std::function<void()> answer) {
    if (!scheduler) {
      answer();
      return;
    }
    std::erase_if(answers_, [](const TaskHandle& h) { return !h.pending(); });
    answers_.push_back(scheduler->after(delay, std::move(answer)));
  }

  std::shared_ptr<std::vector<std::string>> log_;
  std::weak_ptr<WebViewDelegate> delegate_;
  std::vector<TaskHandle> answers_;
};

class FakeHiddenHostWindow final : public HiddenHostWindow {
 public:
  explicit FakeHiddenHostWindow(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  void attach(WebView& /*view*/) override { log_->push_back("attach"); }
  void makeFirstResponder(WebView& /*view*/) override { log_->push_back("makeFirstResponder"); }
  void orderOut() override { log_->push_back("orderOut"); }
  void orderBack() override { log_->push_back("orderBack"); }
  [[nodiscard]] bool holds(WebView& /*view*/) const override { return holdsView; }
  bool holdsView = true;

 private:
  std::shared_ptr<std::vector<std::string>> log_;
};

class FakePopupWindow final : public PopupWindow {
 public:
  explicit FakePopupWindow(std::shared_ptr<std::vector<std::string>> log) : log_(std::move(log)) {}
  [[nodiscard]] bool isVisible() const override { return visible; }
  void present() override { log_->push_back("popup present"); }
  void close() override {
    visible = false;
    log_->push_back("popup close");
  }
  void showPage(const std::string& shownTitle, const std::string& shownAddress) override {
    title = shownTitle;
    address = shownAddress;
  }
  bool visible = true;
  std::string title;
  std::string address;

 private:
  std::shared_ptr<std::vector<std::string>> log_;
};

class FakeWebEngine final : public WebEngineFactory {
 public:
  std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override {
    lastConfiguration = configuration;
    log->push_back("createWebView");
    view = std::make_shared<FakeWebView>(log);
    view->progress = initialProgress;
    view->scheduler = scheduler;
    return view;
  }
  std::unique_ptr<HiddenHostWindow> createHiddenHostWindow(int x, int y, int width, int height) override {
    log->push_back("createHiddenHostWindow " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(width) + "x" + std::to_string(height));
    auto window = std::make_unique<FakeHiddenHostWindow>(log);
    hostWindow = window.get();
    return window;
  }

  std::unique_ptr<PopupWindow> createPopupWindow(WebView& /*content*/, const std::string& title, int width,
                                                 int height) override {
    log->push_back("popup " + title + " " + std::to_string(width) + "x" + std::to_string(height));
    auto popup = std::make_unique<FakePopupWindow>(log);
    lastPopup = popup.get();
    return popup;
  }

  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  FakeHiddenHostWindow* hostWindow = nullptr;  // The last one made; owned by its user.
  std::shared_ptr<FakeWebView> view;
  FakePopupWindow* lastPopup = nullptr;
  WebViewConfiguration lastConfiguration;
  double initialProgress = 0.0;
  Scheduler* scheduler = nullptr;  // Handed to the views it makes.
};

}  // namespace viri::test
