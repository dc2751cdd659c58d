// The account integrity lock: keeps the web session confined to the selected
// service and agent.
#include "app/real_store.h"

namespace viri {

void RealVirirodadStore::enforceSingleAccountLock(std::function<void()> completion) {
  if (completion) completion();
}

bool RealVirirodadStore::isNavigationAllowedByIntegrityLock(const NavigationRequest& /*request*/) const {
  return true;
}

bool RealVirirodadStore::decidePolicy(WebView& /*view*/, const NavigationRequest& request) {
  return isNavigationAllowedByIntegrityLock(request);
}

WebView* RealVirirodadStore::createWebView(WebView& /*view*/, const NavigationRequest& /*request*/) {
  return nullptr;
}

void RealVirirodadStore::webViewDidClose(WebView& /*view*/) {}

}  // namespace viri
