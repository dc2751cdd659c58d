// The hidden web session: where the one web view lives while nobody looks at it,
// what it loads, and the page state it publishes.
#include <algorithm>

#include "app/real_store.h"
#include "websession/integrity_rules.h"

namespace viri {

namespace {
constexpr double PAGE_LOAD_TIMEOUT = 30.0;
// After the page process dies the page is loaded again; a process that keeps dying
// is given a longer pause so that it cannot spin.
constexpr double CRASH_RELOAD_DELAY = 1.0;
constexpr double REPEATED_CRASH_WINDOW = 30.0;
constexpr double REPEATED_CRASH_RELOAD_DELAY = 15.0;
}  // namespace

void RealVirirodadStore::reattachWebViewToHiddenHost() {
  lastWebActivity_ = scheduler().now();
  hiddenHostWindow_->attach(*webView_);
}

void RealVirirodadStore::loadSelectedAssistantWebSession() {
  const auto assistant = currentAssistant();
  const auto address = startAddressFor(config.get());
  currentURLString.set(address);
  connectionDiagnostic.set(env_.l10n->t("diag.connecting", {{"service", assistant.serviceName}}));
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
  const double now = scheduler().now();
  const bool repeated = lastWebProcessCrash_ && now - *lastWebProcessCrash_ < REPEATED_CRASH_WINDOW;
  lastWebProcessCrash_ = now;
  crashReload_ =
      scheduler().after(repeated ? REPEATED_CRASH_RELOAD_DELAY : CRASH_RELOAD_DELAY,
                        weakly(shared_from_this(), [](RealVirirodadStore& s) { s.loadSelectedAssistantWebSession(); }));
}

}  // namespace viri
