#include "websession/integrity_lock.h"

#include <algorithm>

#include "websession/assistant_catalog.h"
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

IntegrityLock::IntegrityLock(Parts parts)
    : scheduler_(parts.scheduler),
      mainView_(parts.mainView),
      engine_(parts.engine),
      l10n_(parts.l10n),
      host_(std::move(parts.host)),
      popupDelegate_(std::move(parts.popupDelegate)) {}

// Each run of the lock is numbered. A later run (a second switch, or the clean-up
// after a refused answer) takes over from one still waiting for the engine: the
// earlier run then removes nothing and calls nothing, since its list of foreign
// domains may be that of an assistant no longer selected, and the latest
// completion given runs once, when the latest run ends.
void IntegrityLock::enforce(std::function<void()> completion) {
  auto host = host_.lock();
  if (!host) return;
  const auto run = ++run_;
  if (completion) pendingCompletion_ = std::move(completion);
  const auto foreign = foreignDomains(host->lockedConfig().selectedAssistantId);
  std::weak_ptr<IntegrityLock> weak = weak_from_this();
  mainView_.fetchDataRecords([weak, run, foreign](std::vector<WebsiteDataRecord> all) {
    auto self = weak.lock();
    if (!self || self->run_ != run) return;
    std::vector<WebsiteDataRecord> selected;
    for (auto& record : all) {
      const bool isForeign = std::any_of(foreign.begin(), foreign.end(),
                                         [&](const std::string& d) { return hostMatches(record.displayName, d); });
      if (isForeign) selected.push_back(std::move(record));
    }
    if (selected.empty()) {
      self->finishRun();
      return;
    }
    std::vector<std::string> names;
    for (const auto& r : selected) names.push_back(r.displayName);
    self->mainView_.removeData(selected, [weak, run, names] {
      auto lock = weak.lock();
      if (!lock) return;
      if (auto h = lock->host_.lock()) h->writeWebViewDebugLog({{"phase", "integrityLock"}, {"closedAccounts", names}});
      if (lock->run_ == run) lock->finishRun();
    });
  });
}

void IntegrityLock::finishRun() {
  if (auto completion = std::exchange(pendingCompletion_, nullptr)) completion();
}

bool IntegrityLock::isNavigationAllowed(const std::string& url, bool isMainFrame) const {
  auto host = host_.lock();
  if (!host) return false;
  const auto& config = host->lockedConfig();
  return viri::isNavigationAllowed(url, isMainFrame, currentAssistantFor(config), lockedAgentURLFor(config));
}

bool IntegrityLock::decidePolicy(const NavigationRequest& request) {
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
  if (isNavigationAllowed(request.url, isMainFrame)) return true;
  auto host = host_.lock();
  if (!host) return false;
  host->showTransientSubtitle(
      l10n_.t("lock.blockedSwitch", {{"name", currentAssistantFor(host->lockedConfig()).name}}),
      BLOCKED_SWITCH_SECONDS);
  // The clean-up runs 0.5 s after the first refusal of a burst; later refusals
  // join it instead of postponing it, so a page that keeps retrying cannot keep
  // the foreign data forever.
  if (request.kind == NavigationKind::Response && !cleanup_.pending()) {
    cleanup_ = scheduler_.after(BLOCKED_NAVIGATION_CLEANUP_DELAY,
                                weakly(shared_from_this(), [](IntegrityLock& lock) { lock.enforce(nullptr); }));
  }
  return false;
}

WebView* IntegrityLock::createPopup(WebView& opener, const NavigationRequest& request) {
  auto host = host_.lock();
  if (!host) return nullptr;
  if (!request.url.empty() && !isNavigationAllowed(request.url, true)) {
    host->showTransientSubtitle(l10n_.t("lock.blocked"), BLOCKED_POPUP_SECONDS);
    return nullptr;
  }
  if (popupWindow_ && popupWindow_->isVisible()) {
    popupWindow_->present();
    return nullptr;
  }
  auto popupView = opener.createRelatedView();
  popupView->setDelegate(popupDelegate_);
  popupView->setCustomUserAgent(opener.customUserAgent());
  // Replaces a hidden earlier pop-up.
  popupWindow_.reset();
  popupView_ = popupView;
  popupWindow_ = engine_.createPopupWindow(
      *popupView, l10n_.t("login.windowTitle", {{"service", currentAssistantFor(host->lockedConfig()).serviceName}}),
      POPUP_WIDTH, POPUP_HEIGHT);
  return popupView.get();
}

bool IntegrityLock::viewClosed(WebView& view) {
  if (&view == &mainView_) return false;
  closePopup();
  if (auto host = host_.lock()) host->probeRealSession();
  return true;
}

void IntegrityLock::closePopup() {
  if (popupWindow_) popupWindow_->close();
  popupWindow_.reset();
  // The view may be the one whose signal is being handled; let it go after that.
  if (auto popupView = std::move(popupView_)) scheduler_.post([popupView] {});
}

}  // namespace viri
