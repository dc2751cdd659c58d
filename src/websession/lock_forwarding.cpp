// The store's operations of the account integrity lock, forwarded to the component
// that owns the lock's state.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::enforceSingleAccountLock(std::function<void()> completion) {
  integrityLock_->enforce(std::move(completion));
}

bool RealVirirodadStore::isNavigationAllowedByIntegrityLock(const std::string& url, bool isMainFrame) const {
  return integrityLock_->isNavigationAllowed(url, isMainFrame);
}

bool RealVirirodadStore::decidePolicy(WebView& /*view*/, const NavigationRequest& request) {
  return integrityLock_->decidePolicy(request);
}

WebView* RealVirirodadStore::createWebView(WebView& view, const NavigationRequest& request) {
  return integrityLock_->createPopup(view, request);
}

void RealVirirodadStore::webViewDidClose(WebView& view) {
  integrityLock_->viewClosed(view);
}

bool RealVirirodadStore::hasOauthPopupWindow() const {
  return integrityLock_->hasPopup();
}

}  // namespace viri
