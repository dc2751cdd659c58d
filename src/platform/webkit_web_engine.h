// The web engine on WebKitGTK: one persistent website data manager (cookies in
// SQLite, storage and caches under the user's data and cache folders) shared by
// every view it makes, views that answer the WebView port, and the hidden host
// window that keeps a view mapped but unseen.
//
// Threading: main thread only. Lifetimes: each view owns a GCancellable and is held
// by shared_ptr; asynchronous callbacks hold the view weakly and give up when it is
// gone or the operation was cancelled.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/gobject_ptr.h"
#include "websession/web_engine.h"

namespace viri {

class WebKitWebEngine final : public WebEngineFactory {
 public:
  struct Options {
    std::filesystem::path dataDir;
    std::filesystem::path cacheDir;
    // An evaluation that never answers (a hung page) fails after this long.
    double scriptTimeoutSeconds = 20.0;
    // Lets tests exercise microphone requests without audio hardware.
    bool mockCaptureDevices = false;
    // A page process that uses more memory than this (in MB) is ended by the engine
    // instead of growing until the kernel's out-of-memory killer steps in.
    unsigned pageMemoryLimitMB = 1024;
    // How often the engine compares a page process's memory with the limit.
    double memoryPollIntervalSeconds = 2.0;
  };

  explicit WebKitWebEngine(Options options);

  std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;
  std::unique_ptr<HiddenHostWindow> createHiddenHostWindow(int x, int y, int width, int height) override;
  std::unique_ptr<PopupWindow> createPopupWindow(WebView& content, const std::string& title, int width,
                                                 int height) override;

  [[nodiscard]] WebKitWebContext* context() const { return context_.get(); }

 private:
  Options options_;
  GObjectPtr<WebKitWebsiteDataManager> dataManager_;
  GObjectPtr<WebKitWebContext> context_;
};

// The GTK widget of a view made by WebKitWebEngine; nullptr for any other view.
GtkWidget* webViewWidget(WebView& view);

}  // namespace viri
