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
// A main-frame navigation refused at its response (a rule that needs the main
// frame) may have stored cookies already; the foreign data is removed shortly after.
constexpr double BLOCKED_NAVIGATION_CLEANUP_DELAY = 0.5;
}  // namespace

IntegrityLock::IntegrityLock(Parts parts)
    : scheduler_(parts.scheduler),
      mainView_(parts.mainView),
      hostWindow_(parts.hostWindow),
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
  auto host = host_.lock();
  if (!host) return false;
  const auto& config = host->lockedConfig();
  bool allowed = true;
  switch (request.kind) {
    case NavigationKind::NewWindow:
      allowed = isNavigationAllowed(request.url, true);
      break;
    case NavigationKind::Response:
      allowed = isNavigationAllowed(request.url, request.isMainFrame.value_or(false));
      break;
    case NavigationKind::Navigation:
      // Refused here, another service's page never receives the request, so it
      // neither sets cookies nor replaces the page in the view. The engine does not
      // tell a sub-frame's navigation from the main frame's at this stage: only
      // what no frame may load is judged now, the rest at the main frame's response.
      allowed = viri::isRequestAllowed(request.url, currentAssistantFor(config));
      break;
  }
  if (allowed) return true;
  host->showTransientSubtitle(l10n_.t("lock.blockedSwitch", {{"name", currentAssistantFor(config).name}}),
                              BLOCKED_SWITCH_SECONDS);
  // A response refused this late may have left cookies behind: the clean-up runs
  // 0.5 s after the first refusal of a burst; later refusals join it instead of
  // postponing it, so a page that keeps retrying cannot keep the foreign data.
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
    // Only the user brings the window to the front: a page that could raise it at
    // will could put a sign-in form over whatever the user is doing. The engine
    // counts the program's own scripts as gestures too, so a gesture in the hidden
    // view, which the user never touches, is never the user's.
    const bool seenByUser = &opener != &mainView_ || !hostWindow_.holds(mainView_);
    if (request.userGesture && seenByUser) popupWindow_->present();
    return nullptr;
  }
  auto popupView = opener.createRelatedView();
  popupView->setDelegate(popupDelegate_);
  popupView->setCustomUserAgent(opener.customUserAgent());
  // Replaces a hidden earlier pop-up.
  popupAddress_ = {};
  popupWindow_.reset();
  popupView_ = popupView;
  const std::string service = currentAssistantFor(host->lockedConfig()).serviceName;
  popupWindow_ = engine_.createPopupWindow(*popupView, l10n_.t("login.windowTitle", {{"service", service}}),
                                           POPUP_WIDTH, POPUP_HEIGHT);
  showPopupAddress(request.url.empty() ? popupView->url() : request.url);
  popupAddress_ = popupView->observeURL(
      weakly(shared_from_this(), [](IntegrityLock& lock, const std::string& url) { lock.showPopupAddress(url); }));
  return popupView.get();
}

// The window says where its page comes from, in its title and its address line,
// and follows the page as it navigates: a sign-in form is trusted by its site, and
// a page of the session could otherwise show any form under the service's name.
// The host is shown in its ASCII form, so a look-alike name cannot pass for another.
void IntegrityLock::showPopupAddress(const std::string& url) {
  auto host = host_.lock();
  if (!popupWindow_ || !host) return;
  const std::string title =
      l10n_.t("login.windowTitle", {{"service", currentAssistantFor(host->lockedConfig()).serviceName}});
  const PopupAddress shown = popupAddressOf(url);
  popupWindow_->showPage(shown.host.empty() ? title : shown.host + " \u2014 " + title, shown.address);
}

bool IntegrityLock::viewClosed(WebView& view) {
  if (&view == &mainView_) return false;
  closePopup();
  if (auto host = host_.lock()) host->probeRealSession();
  return true;
}

void IntegrityLock::closePopup() {
  popupAddress_ = {};
  if (popupWindow_) popupWindow_->close();
  popupWindow_.reset();
  // The view may be the one whose signal is being handled; let it go after that.
  if (auto popupView = std::move(popupView_)) scheduler_.post([popupView] {});
}

}  // namespace viri
