// The account integrity lock: removes the site data of the other services, keeps
// navigation on the selected service and agent, and hosts sign-in pop-ups.
#include "app/real_store.h"
#include "websession/integrity_rules.h"

namespace viri {

namespace {
constexpr int POPUP_WIDTH = 520;
constexpr int POPUP_HEIGHT = 640;
constexpr double BLOCKED_SWITCH_SECONDS = 7;
constexpr double BLOCKED_POPUP_SECONDS = 6;
// A blocked main-frame navigation is refused at its response, whose cookies the
// engine may already have stored; the foreign data is removed again shortly after.
constexpr double BLOCKED_NAVIGATION_CLEANUP_DELAY = 0.5;
}  // namespace

void RealVirirodadStore::enforceSingleAccountLock(std::function<void()> completion) {
  const auto foreign = foreignDomains(config->selectedAssistantId);
  std::weak_ptr<RealVirirodadStore> weak = weak_from_this();
  webView_->fetchDataRecords([weak, foreign, completion = std::move(completion)](std::vector<WebsiteDataRecord> all) {
    std::vector<WebsiteDataRecord> selected;
    if (!weak.expired()) {
      for (auto& record : all) {
        const bool isForeign = std::any_of(foreign.begin(), foreign.end(),
                                           [&](const std::string& d) { return hostMatches(record.displayName, d); });
        if (isForeign) selected.push_back(std::move(record));
      }
    }
    auto store = weak.lock();
    if (selected.empty() || !store) {
      if (completion) completion();
      return;
    }
    std::vector<std::string> names;
    for (const auto& r : selected) names.push_back(r.displayName);
    store->webView_->removeData(selected, [weak, names, completion] {
      if (auto s = weak.lock()) s->writeWebViewDebugLog({{"phase", "integrityLock"}, {"closedAccounts", names}});
      if (completion) completion();
    });
  });
}

bool RealVirirodadStore::isNavigationAllowedByIntegrityLock(const std::string& url, bool isMainFrame) const {
  return isNavigationAllowed(url, isMainFrame, currentAssistant(), lockedAgentURL());
}

bool RealVirirodadStore::decidePolicy(WebView& /*view*/, const NavigationRequest& request) {
  if (request.url.empty()) return true;
  bool isMainFrame = true;
  switch (request.kind) {
    case NavigationKind::NewWindow:
      isMainFrame = true;
      break;
    case NavigationKind::Response:
      isMainFrame = request.isMainFrame.value_or(false);
      break;
    case NavigationKind::Navigation:
      // The engine does not tell a sub-frame's navigation from the main frame's at
      // this stage; the main frame's response is judged instead, so a navigation
      // that would be blocked is held back there, and a sub-frame loads.
      return true;
  }
  if (isNavigationAllowedByIntegrityLock(request.url, isMainFrame)) return true;
  showTransientSubtitle(env_.l10n->t("lock.blockedSwitch", {{"name", currentAssistant().name}}),
                        BLOCKED_SWITCH_SECONDS);
  // The clean-up runs 0.5 s after the first refusal of a burst; later refusals
  // join it instead of postponing it, so a page that keeps retrying cannot keep
  // the foreign data forever.
  if (request.kind == NavigationKind::Response && !blockedNavigationCleanup_.pending()) {
    blockedNavigationCleanup_ = scheduler().after(
        BLOCKED_NAVIGATION_CLEANUP_DELAY,
        weakly(shared_from_this(), [](RealVirirodadStore& s) { s.enforceSingleAccountLock(nullptr); }));
  }
  return false;
}

WebView* RealVirirodadStore::createWebView(WebView& view, const NavigationRequest& request) {
  if (!request.url.empty() && !isNavigationAllowedByIntegrityLock(request.url, true)) {
    showTransientSubtitle(env_.l10n->t("lock.blocked"), BLOCKED_POPUP_SECONDS);
    return nullptr;
  }
  if (oauthPopupWindow_ && oauthPopupWindow_->isVisible()) {
    oauthPopupWindow_->present();
    return nullptr;
  }
  auto popupView = view.createRelatedView();
  popupView->setDelegate(std::weak_ptr<WebViewDelegate>(shared_from_this()));
  popupView->setCustomUserAgent(view.customUserAgent());
  // Replaces a hidden earlier pop-up.
  oauthPopupWindow_.reset();
  oauthPopupView_ = popupView;
  oauthPopupWindow_ = env_.webEngine->createPopupWindow(
      *popupView, env_.l10n->t("login.windowTitle", {{"service", currentAssistant().serviceName}}), POPUP_WIDTH,
      POPUP_HEIGHT);
  return popupView.get();
}

void RealVirirodadStore::webViewDidClose(WebView& view) {
  if (&view == webView_.get()) return;
  closeOauthPopup();
  probeRealSession();
}

void RealVirirodadStore::closeOauthPopup() {
  if (oauthPopupWindow_) oauthPopupWindow_->close();
  oauthPopupWindow_.reset();
  // The view may be the one whose signal is being handled; let it go after that.
  if (auto popupView = std::move(oauthPopupView_)) scheduler().post([popupView] {});
}

}  // namespace viri
