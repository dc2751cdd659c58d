// The hidden web session: where the one web view lives while nobody looks at it,
// what it loads, and the page state it publishes.
#include "app/real_store.h"

namespace viri {

namespace {
constexpr double PAGE_LOAD_TIMEOUT = 30.0;
}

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

bool RealVirirodadStore::decidePermission(WebView& /*view*/, const PermissionRequest& /*request*/) {
  // Requests are refused until the session decides per assistant which pages may
  // use the microphone.
  return false;
}

void RealVirirodadStore::webProcessTerminated(WebView& /*view*/) {}

}  // namespace viri
