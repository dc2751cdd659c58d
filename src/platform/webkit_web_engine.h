// The web engine on WebKitGTK: one persistent website data manager (cookies in
// SQLite, storage and caches under the user's data and cache folders) and one web
// context, with page processes sandboxed and their memory bounded and every download
// cancelled, shared by every view it makes. It makes the views (WebKitView), the hidden host window
// (GtkHiddenHostWindow) and the pop-up windows (GtkPopupWindow).
//
// Threading: main thread only. Lifetimes: views are held by shared_ptr and keep
// their own references to the context, so they may outlive the engine; they share
// the engine's Scheduler for their time-outs.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>

#include "core/scheduler.h"
#include "platform/gobject_ptr.h"
#include "platform/page_memory_guard.h"
#include "platform/webkit_view.h"
#include "websession/web_engine.h"

namespace viri {

class WebKitWebEngine final : public WebEngineFactory {
 public:
  struct Options {
    // Runs the load and script time-outs of every view; required.
    std::shared_ptr<Scheduler> scheduler;
    std::filesystem::path dataDir;
    std::filesystem::path cacheDir;
    // An evaluation that never answers (a hung page) fails after this long.
    double scriptTimeoutSeconds = 20.0;
    // Lets tests exercise microphone requests without audio hardware.
    bool mockCaptureDevices = false;
    // A page process that uses more memory than this (in MB) is ended by the engine
    // instead of growing until the kernel's out-of-memory killer steps in.
    unsigned pageMemoryLimitMB = 1024;
    // How often the engine itself compares a page process's memory with the
    // limit. Its measurement is costly, so it runs rarely and behind the guard.
    double memoryPollIntervalSeconds = 60.0;
    // How often the page memory guard checks, in seconds.
    unsigned memoryGuardPeriodSeconds = 2;
  };

  explicit WebKitWebEngine(Options options);

  std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;
  std::unique_ptr<HiddenHostWindow> createHiddenHostWindow(int x, int y, int width, int height) override;
  std::unique_ptr<PopupWindow> createPopupWindow(WebView& content, const std::string& title, int width,
                                                 int height) override;

  [[nodiscard]] WebKitWebContext* context() const { return context_.get(); }

 private:
  void ensureContext();
  Options options_;
  GObjectPtr<WebKitWebsiteDataManager> dataManager_;
  GObjectPtr<WebKitWebContext> context_;
  SignalConnection downloadStarted_;
  PageMemoryGuard memoryGuard_;
};

}  // namespace viri
