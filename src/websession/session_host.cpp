#include "websession/session_host.h"

#include <utility>

#include <algorithm>

#include "core/url.h"
#include "websession/assistant_catalog.h"
#include "websession/integrity_rules.h"

namespace viri {

namespace {
constexpr double PAGE_LOAD_TIMEOUT = 30.0;
constexpr int HIDDEN_HOST_X = 40;
constexpr int HIDDEN_HOST_Y = 40;
// How long after the user starts a voice call its page may first take the
// microphone: the page asks as soon as its call button has been pressed.
constexpr double VOICE_CALL_ANSWER_SECONDS = 30.0;
}  // namespace

SessionHost::SessionHost(Parts parts)
    : scheduler_(parts.scheduler),
      engine_(parts.engine),
      l10n_(parts.l10n),
      config_(parts.config),
      currentURLString_(parts.currentURLString),
      isLoadingPage_(parts.isLoadingPage),
      loadProgress_(parts.loadProgress),
      isPushToTalk_(parts.isPushToTalk),
      activityState_(parts.activityState),
      events_(std::move(parts.events)),
      unresponsivePageWatch_(parts.scheduler) {
  const WebViewConfiguration webConfig;
  view_ = engine_.createWebView(webConfig);
  hostWindow_ = engine_.createHiddenHostWindow(HIDDEN_HOST_X, HIDDEN_HOST_Y, webConfig.width, webConfig.height);
}

std::shared_ptr<SessionHost> SessionHost::create(Parts parts) {
  return std::shared_ptr<SessionHost>(new SessionHost(std::move(parts)));
}

void SessionHost::start(std::weak_ptr<WebViewDelegate> delegate) {
  view_->setDelegate(std::move(delegate));
  view_->setCustomUserAgent(WEB_USER_AGENT);
  reattachToHiddenHost();
  auto self = shared_from_this();
  Scheduler& sched = scheduler_;
  auto onProgress = weakly(self, [](SessionHost& h, double p) { h.loadProgress_.set(p); });
  auto onLoading = weakly(self, [](SessionHost& h, bool loading) {
    h.isLoadingPage_.set(loading);
    if (loading) return;
    if (auto events = h.events_.lock()) events->probeRealSession();
  });
  sched.post([onProgress, progress = view_->estimatedProgress()] { onProgress(progress); });
  sched.post([onLoading, loading = view_->isLoading()] { onLoading(loading); });
  observers_.push_back(
      view_->observeProgress([&sched, onProgress](double p) { sched.post([onProgress, p] { onProgress(p); }); }));
  observers_.push_back(
      view_->observeLoading([&sched, onLoading](bool l) { sched.post([onLoading, l] { onLoading(l); }); }));
}

void SessionHost::reattachToHiddenHost() {
  hostWindow_->attach(*view_);
}

void SessionHost::loadSelectedAssistant() {
  load(startAddressFor(config_.get()));
}

void SessionHost::load(const std::string& address) {
  currentURLString_.set(address);
  if (auto events = events_.lock()) {
    events->showConnectionDiagnostic(
        l10n_.t("diag.connecting", {{"service", currentAssistantFor(config_.get()).serviceName}}));
    events->wakeWebSession();
  }
  if (Url::parse(address)) view_->load(address, PAGE_LOAD_TIMEOUT);
}

void SessionHost::didFinish(WebView& view) {
  if (auto url = view.url(); !url.empty()) currentURLString_.set(url);
  if (auto events = events_.lock()) events->probeRealSession();
}

// The microphone is the user's: the selected service's own pages get it only while
// the user talks to it, through its voice call or push-to-talk, and only when the
// document that asks is one of the service's secure pages. The camera, the screen
// and every other page are refused.
bool SessionHost::decidePermission(const PermissionRequest& request) const {
  if (request.kind != PermissionKind::Microphone) return false;
  if (!voiceCallOn_ && !isPushToTalk_.get()) return false;
  auto url = Url::parse(request.requestingURL);
  if (!url || url->scheme != "https" || url->host.empty()) return false;
  const auto assistant = currentAssistantFor(config_.get());
  return std::any_of(assistant.cookieDomains.begin(), assistant.cookieDomains.end(),
                     [&](const std::string& d) { return hostMatches(url->host, d); });
}

// The call lasts while the page holds the microphone. A page that never takes it
// loses the right to ask once the time for answering the call has passed.
void SessionHost::userStartedVoiceCall() {
  voiceCallOn_ = true;
  voiceCallAnswer_ = scheduler_.after(VOICE_CALL_ANSWER_SECONDS, [this] {
    if (!pageCapturing_) voiceCallOn_ = false;
  });
}

void SessionHost::microphoneCaptureChanged(WebView& view, bool capturing) {
  if (&view != view_.get() || capturing == pageCapturing_) return;
  pageCapturing_ = capturing;
  if (capturing) {
    activityState_.set(MascotActivityState::listening);
    return;
  }
  voiceCallOn_ = false;
  voiceCallAnswer_.cancel();
  if (activityState_.get() == MascotActivityState::listening) activityState_.set(MascotActivityState::idle);
}

void SessionHost::webProcessTerminated(WebView& view) {
  if (&view != view_.get()) return;
  if (auto events = events_.lock()) events->pageReplaced("web-process-terminated");
  unresponsivePageWatch_.reset();
  PageDeath death{scheduler_.now(), view.url()};
  death.hung = std::exchange(endingHungPage_, false);
  const CrashReload plan = planCrashReload(lastDeath_, death);
  death.startLoaded = plan.startAddress || !Url::parse(death.url);
  lastDeath_ = death;
  crashReload_ = scheduler_.after(plan.delay, [this, plan, url = death.url] {
    if (plan.startAddress || !Url::parse(url)) {
      loadSelectedAssistant();
    } else {
      load(url);
    }
  });
}

void SessionHost::didCommitMainFrame(WebView& view) {
  if (&view != view_.get()) return;
  if (auto events = events_.lock()) events->pageReplaced("main-frame-replaced");
}

// A page stuck in a script never answers an evaluation, so every probe and prompt
// would fail forever; its process is ended instead and the crash path reloads it.
void SessionHost::webProcessResponsivenessChanged(WebView& view, bool responsive) {
  if (&view != view_.get()) return;
  unresponsivePageWatch_.update(
      responsive,
      [this] {
        if (auto events = events_.lock()) {
          events->writeWebViewDebugLog({{"phase", "page-unresponsive"}});
          events->showConnectionDiagnostic(
              l10n_.t("diag.pageUnresponsive", {{"service", currentAssistantFor(config_.get()).serviceName}}));
        }
        endingHungPage_ = true;
        view_->terminateWebProcess();
      },
      unresponsiveLimit(lastDeath_, scheduler_.now()));
}

}  // namespace viri
