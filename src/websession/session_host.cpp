// The hidden web session: where the one web view lives while nobody looks at it,
// what it loads, and the page state it publishes.
#include <algorithm>

#include "app/real_store.h"
#include "websession/integrity_rules.h"

namespace viri {

namespace {
constexpr double PAGE_LOAD_TIMEOUT = 30.0;
}  // namespace

void RealVirirodadStore::reattachWebViewToHiddenHost() {
  lastWebActivity_ = scheduler().now();
  hiddenHostWindow_->attach(*webView_);
}

void RealVirirodadStore::loadSelectedAssistantWebSession() {
  const auto assistant = currentAssistant();
  const auto address = startAddressFor(config.get());
  currentURLString.set(address);
  showConnectionDiagnostic(env_.l10n->t("diag.connecting", {{"service", assistant.serviceName}}));
  wakeWebSession();
  if (Url::parse(address)) webView_->load(address, PAGE_LOAD_TIMEOUT);
}

void RealVirirodadStore::didFinish(WebView& view) {
  if (auto url = view.url(); !url.empty()) currentURLString.set(url);
  probeRealSession();
}

// Only the selected service's own pages get the microphone (its voice mode needs
// it); the camera and every other page are refused.
bool RealVirirodadStore::decidePermission(WebView& /*view*/, const PermissionRequest& request) {
  if (request.kind != PermissionKind::Microphone) return false;
  auto url = Url::parse(request.requestingURL);
  if (!url || url->host.empty()) return false;
  const auto assistant = currentAssistant();
  return std::any_of(assistant.cookieDomains.begin(), assistant.cookieDomains.end(),
                     [&](const std::string& d) { return hostMatches(url->host, d); });
}

void RealVirirodadStore::webProcessTerminated(WebView& view) {
  if (&view != webView_.get()) return;
  abandonAnswerPoll("web-process-terminated");
  unresponsivePageWatch_.reset();
  // The reloaded document's messages are history, not news from the agent.
  hasInitializedBubbleBaseline_ = false;
  std::optional<PageDeath> previous;
  if (lastWebProcessCrash_) previous = PageDeath{*lastWebProcessCrash_, lastDeadPageURL_};
  const PageDeath death{scheduler().now(), view.url()};
  const CrashReload plan = planCrashReload(previous, death);
  lastWebProcessCrash_ = death.time;
  lastDeadPageURL_ = death.url;
  crashReload_ = scheduler().after(
      plan.delay, weakly(shared_from_this(), [plan, url = death.url](RealVirirodadStore& s) {
        if (plan.startAddress || !Url::parse(url)) {
          s.loadSelectedAssistantWebSession();
          return;
        }
        s.currentURLString.set(url);
        s.showConnectionDiagnostic(s.env_.l10n->t("diag.connecting", {{"service", s.currentAssistant().serviceName}}));
        s.wakeWebSession();
        s.webView_->load(url, PAGE_LOAD_TIMEOUT);
      }));
}

void RealVirirodadStore::didCommitMainFrame(WebView& view) {
  if (&view != webView_.get()) return;
  abandonAnswerPoll("main-frame-replaced");
  hasInitializedBubbleBaseline_ = false;
}

// A page stuck in a script never answers an evaluation, so every probe and prompt
// would fail forever; its process is ended instead and the crash path reloads it.
void RealVirirodadStore::webProcessResponsivenessChanged(WebView& view, bool responsive) {
  if (&view != webView_.get()) return;
  unresponsivePageWatch_.update(responsive, weakly(shared_from_this(), [](RealVirirodadStore& s) {
                                  s.writeWebViewDebugLog({{"phase", "page-unresponsive"}});
                                  s.showConnectionDiagnostic(s.env_.l10n->t(
                                      "diag.pageUnresponsive", {{"service", s.currentAssistant().serviceName}}));
                                  s.webView_->terminateWebProcess();
                                }));
}

}  // namespace viri
