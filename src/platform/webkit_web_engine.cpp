#include "platform/webkit_web_engine.h"

#include "platform/gtk_hidden_host_window.h"
#include "platform/gtk_popup_window.h"

namespace viri {

WebKitWebEngine::WebKitWebEngine(Options options)
    : options_(std::move(options)), memoryGuard_(options_.pageMemoryLimitMB, options_.memoryGuardPeriodSeconds) {}

// The engine's first context starts the engine itself, which takes a good part of a
// tenth of a second: it is made when the first view needs it, not before.
void WebKitWebEngine::ensureContext() {
  if (context_) return;
  dataManager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", options_.dataDir.c_str(), "base-cache-directory", options_.cacheDir.c_str(), nullptr));
  // Without a limit a page that keeps allocating grows its process until the
  // kernel's out-of-memory killer picks something, perhaps not the page. The guard
  // ends such a page process; the engine's own check, which also tells the page to
  // free its caches as it nears the limit, ends it too (the kill threshold is 0,
  // never, unless set) but looks only every pollInterval seconds.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, options_.pageMemoryLimitMB);
  webkit_memory_pressure_settings_set_poll_interval(memory, options_.memoryPollIntervalSeconds);
  webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
  context_ = GObjectPtr<WebKitWebContext>::adopt(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", dataManager_.get(),
                                      "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  // Page processes run in the engine's bubblewrap sandbox. It must be switched on
  // before the context starts its first page process, that is before the first view.
  // Inside the sandbox the page reaches the session bus through a proxy the engine
  // starts; given a bus address that leads nowhere, the proxy fails and the engine
  // aborts the program. A bus that cannot be reached is of no use to a page, so its
  // address is dropped first and the sandbox starts without the proxy.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_object_unref(bus);
  } else {
    g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  // Nothing of the session is ever saved as a file: a page could otherwise write a
  // file of any name and size (a desktop entry, say) into the user's folders
  // without anyone seeing it. Every download is cancelled before it has a
  // destination, and again should the engine ask for one all the same.
  downloadStarted_ = SignalConnection(
      context_.get(), g_signal_connect(context_.get(), "download-started",
                                       G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                                         g_signal_connect(download, "decide-destination",
                                                          G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) {
                                                            webkit_download_cancel(d);
                                                            return TRUE;
                                                          }),
                                                          nullptr);
                                         webkit_download_cancel(download);
                                       }),
                                       nullptr));
  const auto cookieFile = options_.dataDir / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager_.get()),
                                               cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

std::shared_ptr<WebView> WebKitWebEngine::createWebView(const WebViewConfiguration& configuration) {
  ensureContext();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, configuration.scriptsCanOpenWindows);
  webkit_settings_set_media_playback_requires_user_gesture(settings, configuration.mediaPlaybackRequiresUserGesture);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Nobody looks at the page most of the time: painting it without accelerated
  // compositing spares the software GL threads that otherwise redraw every layer as
  // an answer streams in (where there is no GPU, as on most servers and in tests).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (options_.mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_widget_set_size_request(widget, configuration.width, configuration.height);
  auto view = std::make_shared<WebKitView>(widget, options_.scheduler, options_.scriptTimeoutSeconds);
  view->connectSignals();
  return view;
}

std::unique_ptr<PopupWindow> WebKitWebEngine::createPopupWindow(WebView& content, const std::string& title, int width,
                                                                int height) {
  return std::make_unique<GtkPopupWindow>(webViewWidget(content), title, width, height);
}

std::unique_ptr<HiddenHostWindow> WebKitWebEngine::createHiddenHostWindow(int /*x*/, int /*y*/, int width, int height) {
  return std::make_unique<GtkHiddenHostWindow>(width, height);
}

}  // namespace viri
