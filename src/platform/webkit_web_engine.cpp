#include "platform/webkit_web_engine.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <limits>

namespace viri {

namespace {

std::string takeString(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

std::string validUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  return takeString(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
}

ScriptResult resultFromJsc(JSCValue* value, GError* error) {
  ScriptResult r;
  if (error) {
    r.error = error->message ? error->message : "script failed";
    return r;
  }
  if (!value) {
    r.error = "script returned no value";
    return r;
  }
  if (jsc_value_is_string(value)) {
    r.value = takeString(jsc_value_to_string(value));
  } else if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
    if (gchar* json = jsc_value_to_json(value, 0)) r.value = takeString(json);
  }
  return r;
}

class WebKitView;

// How long an evaluation may go unanswered before the engine is asked to check that
// the page process still answers.
constexpr double RESPONSIVENESS_NUDGE_SECONDS = 3.0;

// One pending asynchronous call: the view it belongs to (weakly) and the callback.
template <class Fn>
struct Pending {
  std::weak_ptr<WebKitView> view;
  Fn fn;
};

class WebKitView final : public WebView, public std::enable_shared_from_this<WebKitView> {
 public:
  WebKitView(GtkWidget* widget, double scriptTimeout)
      : widget_(GObjectPtr<GtkWidget>::retain(widget)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
        scriptTimeout_(scriptTimeout) {}

  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;
  ~WebKitView() override {
    g_cancellable_cancel(cancellable_.get());
    loadTimeout_.reset();
  }

  void connectSignals() {
    auto* obj = G_OBJECT(widget_.get());
    connect(obj, "notify::is-loading", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              v->loadingChanged_.emit(v->isLoading());
            }));
    connect(obj, "notify::estimated-load-progress", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              v->loadProgressed();
              v->progressChanged_.emit(v->estimatedProgress());
            }));
    connect(obj, "notify::uri", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              v->urlChanged_.emit(v->url());
            }));
    connect(obj, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
              static_cast<WebKitView*>(self)->loadFailed_ = true;
              return FALSE;
            }));
    connect(obj, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              if (event == WEBKIT_LOAD_STARTED) v->loadFailed_ = false;
              if (event == WEBKIT_LOAD_COMMITTED) {
                if (auto d = v->delegate_.lock()) d->didCommitMainFrame(*v);
              }
              if (event != WEBKIT_LOAD_FINISHED) {
                v->loadProgressed();
                return;
              }
              v->loadTimeout_.reset();
              if (!v->loadFailed_) {
                if (auto d = v->delegate_.lock()) d->didFinish(*v);
              }
            }));
    connect(obj, "decide-policy",
            G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer self) { return static_cast<WebKitView*>(self)->onDecidePolicy(decision, type); }));
    connect(obj, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
              return static_cast<WebKitView*>(self)->onCreate(action);
            }));
    connect(obj, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              if (auto d = v->delegate_.lock()) d->webViewDidClose(*v);
            }));
    connect(obj, "permission-request", G_CALLBACK(+[](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
              return static_cast<WebKitView*>(self)->onPermission(request);
            }));
    connect(obj, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              if (auto d = v->delegate_.lock()) d->webProcessTerminated(*v);
            }));
    connect(obj, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
              auto* v = static_cast<WebKitView*>(self);
              if (auto d = v->delegate_.lock()) d->webProcessResponsivenessChanged(*v, v->isWebProcessResponsive());
            }));
  }

  [[nodiscard]] GtkWidget* widget() const { return widget_.get(); }
  [[nodiscard]] WebKitWebView* view() const { return WEBKIT_WEB_VIEW(widget_.get()); }

  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }

  void setCustomUserAgent(const std::string& agent) override {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view()), agent.c_str());
  }
  [[nodiscard]] std::string customUserAgent() const override {
    const gchar* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view()));
    return ua ? ua : "";
  }

  void load(const std::string& url, double timeoutSeconds) override {
    webkit_web_view_load_uri(view(), url.c_str());
    loadTimeoutSeconds_ = timeoutSeconds;
    ++loadGeneration_;
    armLoadTimeout();
  }
  void stopLoading() override { webkit_web_view_stop_loading(view()); }

  [[nodiscard]] std::string url() const override {
    const gchar* uri = webkit_web_view_get_uri(view());
    return uri ? uri : "";
  }
  [[nodiscard]] bool isLoading() const override { return webkit_web_view_is_loading(view()) != FALSE; }
  [[nodiscard]] double estimatedProgress() const override {
    return webkit_web_view_get_estimated_load_progress(view());
  }
  Subscription observeLoading(std::function<void(bool)> fn) override { return loadingChanged_.connect(std::move(fn)); }
  Subscription observeProgress(std::function<void(double)> fn) override {
    return progressChanged_.connect(std::move(fn));
  }
  Subscription observeURL(std::function<void(const std::string&)> fn) override {
    return urlChanged_.connect(std::move(fn));
  }

  void evaluateJavaScript(const std::string& text, std::function<void(ScriptResult)> done) override {
    const std::string script = validUtf8(text);
    auto* pending = new Pending<std::function<void(ScriptResult)>>{weak_from_this(), raceTimeout(std::move(done))};
    webkit_web_view_evaluate_javascript(
        view(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, cancellable_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending<std::function<void(ScriptResult)>>> p(
              static_cast<Pending<std::function<void(ScriptResult)>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
          deliverScript(*p, value, error);
        },
        pending);
  }

  void callAsyncJavaScript(const std::string& body, const std::vector<std::pair<std::string, std::string>>& arguments,
                           std::function<void(ScriptResult)> done) override {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : arguments) {
      g_variant_builder_add(&builder, "{sv}", validUtf8(name).c_str(), g_variant_new_string(validUtf8(value).c_str()));
    }
    auto* pending = new Pending<std::function<void(ScriptResult)>>{weak_from_this(), raceTimeout(std::move(done))};
    webkit_web_view_call_async_javascript_function(
        view(), body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder), nullptr, nullptr,
        cancellable_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending<std::function<void(ScriptResult)>>> p(
              static_cast<Pending<std::function<void(ScriptResult)>>*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          deliverScript(*p, value, error);
        },
        pending);
  }

  void getAllCookies(std::function<void(std::vector<Cookie>)> done) override {
    auto* pending = new Pending<std::function<void(std::vector<Cookie>)>>{weak_from_this(), std::move(done)};
    webkit_cookie_manager_get_all_cookies(
        cookieManager(), cancellable_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending<std::function<void(std::vector<Cookie>)>>> p(
              static_cast<Pending<std::function<void(std::vector<Cookie>)>>*>(data));
          GError* error = nullptr;
          GList* list = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source), res, &error);
          std::vector<Cookie> cookies;
          for (GList* l = list; l; l = l->next) {
            auto* c = static_cast<SoupCookie*>(l->data);
            const char* name = soup_cookie_get_name(c);
            const char* domain = soup_cookie_get_domain(c);
            cookies.push_back({name ? name : "", domain ? domain : ""});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error) g_error_free(error);
          if (cancelled || p->view.expired()) return;
          p->fn(std::move(cookies));
        },
        pending);
  }

  void fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> done) override {
    using Fn = std::function<void(std::vector<WebsiteDataRecord>)>;
    auto* pending = new Pending<Fn>{weak_from_this(), std::move(done)};
    webkit_website_data_manager_fetch(
        dataManager(), WEBKIT_WEBSITE_DATA_ALL, cancellable_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending<Fn>> p(static_cast<Pending<Fn>*>(data));
          GError* error = nullptr;
          GList* list = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), res, &error);
          std::vector<WebsiteDataRecord> records;
          for (GList* l = list; l; l = l->next) {
            auto* d = static_cast<WebKitWebsiteData*>(l->data);
            const char* name = webkit_website_data_get_name(d);
            records.push_back({name ? name : "", std::shared_ptr<void>(webkit_website_data_ref(d), [](void* h) {
                                 webkit_website_data_unref(static_cast<WebKitWebsiteData*>(h));
                               })});
          }
          g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error) g_error_free(error);
          if (cancelled || p->view.expired()) return;
          p->fn(std::move(records));
        },
        pending);
  }

  void removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> done) override {
    GList* list = nullptr;
    for (const auto& r : records) {
      if (r.engineHandle) list = g_list_prepend(list, r.engineHandle.get());
    }
    list = g_list_reverse(list);
    auto* pending = new Pending<std::function<void()>>{weak_from_this(), std::move(done)};
    webkit_website_data_manager_remove(
        dataManager(), WEBKIT_WEBSITE_DATA_ALL, list, cancellable_.get(),
        +[](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<Pending<std::function<void()>>> p(static_cast<Pending<std::function<void()>>*>(data));
          GError* error = nullptr;
          webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), res, &error);
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          if (error) g_error_free(error);
          if (cancelled || p->view.expired()) return;
          p->fn();
        },
        pending);
    g_list_free(list);
  }

  [[nodiscard]] bool isWebProcessResponsive() const override {
    return webkit_web_view_get_is_web_process_responsive(view()) != FALSE;
  }
  void terminateWebProcess() override { webkit_web_view_terminate_web_process(view()); }

  std::shared_ptr<WebView> createRelatedView() override {
    auto related = std::make_shared<WebKitView>(webkit_web_view_new_with_related_view(view()), scriptTimeout_);
    related->connectSignals();
    related->setCustomUserAgent(customUserAgent());
    return related;
  }

 private:
  // A GLib time-out source owned by its holder.
  class TimeoutSource {
   public:
    TimeoutSource(double seconds, std::function<void()> fn) : fn_(std::move(fn)) {
      id_ = g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(seconds * 1000.0),
          +[](gpointer data) {
            auto* self = static_cast<TimeoutSource*>(data);
            self->id_ = 0;
            // The function may end its own holder (a new time-out replaces this one).
            auto run = std::move(self->fn_);
            run();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
    }
    TimeoutSource(const TimeoutSource&) = delete;
    TimeoutSource& operator=(const TimeoutSource&) = delete;
    ~TimeoutSource() {
      if (id_) g_source_remove(id_);
    }

   private:
    guint id_ = 0;
    std::function<void()> fn_;
  };

  // The engine has no per-request time-out. A load is stopped when it has made no
  // progress for the time-out, not when it is merely long: a heavy page on a slow
  // connection that keeps receiving data goes on.
  void armLoadTimeout() {
    loadTimeout_ = std::make_unique<TimeoutSource>(
        loadTimeoutSeconds_, [weak = weak_from_this(), generation = loadGeneration_] {
          auto self = weak.lock();
          if (self && self->loadGeneration_ == generation && self->isLoading()) self->stopLoading();
        });
  }
  void loadProgressed() {
    if (loadTimeout_) armLoadTimeout();
  }

  template <class Fn>
  static void deliverScript(Pending<Fn>& p, JSCValue* value, GError* error) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    ScriptResult r = resultFromJsc(value, error);
    if (value) g_object_unref(value);
    if (error) g_error_free(error);
    if (cancelled || p.view.expired()) return;
    p.fn(std::move(r));
  }

  // A hung page never answers an evaluation; the caller gets an error in time
  // instead, and whichever of the two comes second is dropped.
  std::function<void(ScriptResult)> raceTimeout(std::function<void(ScriptResult)> done) {
    struct Race {
      std::function<void(ScriptResult)> done;
      std::unique_ptr<TimeoutSource> timer;
      std::unique_ptr<TimeoutSource> nudge;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    std::weak_ptr<Race> weakRace = race;
    race->timer = std::make_unique<TimeoutSource>(scriptTimeout_, [weakRace] {
      if (auto r = weakRace.lock()) {
        auto fn = std::exchange(r->done, nullptr);
        if (fn) fn(ScriptResult{std::nullopt, "script evaluation timed out"});
      }
    });
    race->nudge = std::make_unique<TimeoutSource>(std::min(RESPONSIVENESS_NUDGE_SECONDS, scriptTimeout_ / 2),
                                                  [weak = weak_from_this(), weakRace] {
                                                    auto self = weak.lock();
                                                    if (self && weakRace.lock()) self->nudgeResponsivenessCheck();
                                                  });
    pendingRaces_.push_back(race);
    return [weak = weak_from_this(), race](ScriptResult result) {
      auto fn = std::exchange(race->done, nullptr);
      race->timer.reset();
      race->nudge.reset();
      if (auto self = weak.lock()) std::erase(self->pendingRaces_, race);
      if (fn) fn(std::move(result));
    };
  }

  // The engine only times the page process's answers to input events and loads, not
  // to script evaluations: measured with WebKitGTK 2.50, a page stuck in a loop that
  // is sent nothing but evaluations stays "responsive" forever. A release of Shift is
  // an input event that types nothing and triggers no shortcut (a live page sees only
  // a keyup of Shift), and after it the engine reports a hung process as
  // unresponsive within 3 s. It is sent only once an evaluation has gone unanswered.
  void nudgeResponsivenessCheck() {
    GdkWindow* window = gtk_widget_get_window(widget_.get());
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    if (!window || !keyboard) return;
    GdkEvent* event = gdk_event_new(GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = GDK_KEY_Shift_L;
    gdk_event_set_device(event, keyboard);
    gtk_widget_event(widget_.get(), event);
    gdk_event_free(event);
  }

  gboolean onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    auto d = delegate_.lock();
    if (!d) return FALSE;
    NavigationRequest request;
    WebKitURIRequest* uriRequest = nullptr;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        uriRequest = webkit_navigation_action_get_request(action);
        request.kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow
                                                                             : NavigationKind::Navigation;
        break;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        uriRequest = webkit_response_policy_decision_get_request(response);
        request.kind = NavigationKind::Response;
        request.isMainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
        break;
      }
      default:
        return FALSE;
    }
    const gchar* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
    request.url = uri ? uri : "";
    if (d->decidePolicy(*this, request)) return FALSE;  // The engine's default handling goes on.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  GtkWidget* onCreate(WebKitNavigationAction* action) {
    auto d = delegate_.lock();
    if (!d) return nullptr;
    NavigationRequest request;
    request.kind = NavigationKind::NewWindow;
    if (auto* uriRequest = webkit_navigation_action_get_request(action)) {
      const gchar* uri = webkit_uri_request_get_uri(uriRequest);
      request.url = uri ? uri : "";
    }
    WebView* created = d->createWebView(*this, request);
    GtkWidget* widget = created ? webViewWidget(*created) : nullptr;
    // The engine takes one reference of its own to the new view.
    return widget ? GTK_WIDGET(g_object_ref(widget)) : nullptr;
  }

  gboolean onPermission(WebKitPermissionRequest* request) {
    auto d = delegate_.lock();
    PermissionRequest p;
    p.requestingURL = url();
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
      const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
      const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
      p.kind = audio && video ? PermissionKind::MicrophoneAndCamera
               : audio        ? PermissionKind::Microphone
               : video        ? PermissionKind::Camera
                              : PermissionKind::Other;
    }
    if (d && d->decidePermission(*this, p)) {
      webkit_permission_request_allow(request);
    } else {
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  WebKitWebsiteDataManager* dataManager() const {
    return webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view()));
  }
  WebKitCookieManager* cookieManager() const { return webkit_website_data_manager_get_cookie_manager(dataManager()); }

  void connect(GObject* obj, const char* signal, GCallback cb) {
    connections_.emplace_back(obj, g_signal_connect(obj, signal, cb, this));
  }

  GObjectPtr<GtkWidget> widget_;
  GObjectPtr<GCancellable> cancellable_;
  double scriptTimeout_;
  std::weak_ptr<WebViewDelegate> delegate_;
  Signal<bool> loadingChanged_;
  Signal<double> progressChanged_;
  Signal<std::string> urlChanged_;
  bool loadFailed_ = false;
  std::uint64_t loadGeneration_ = 0;
  double loadTimeoutSeconds_ = 0.0;
  std::unique_ptr<TimeoutSource> loadTimeout_;
  std::vector<std::shared_ptr<void>> pendingRaces_;
  std::vector<SignalConnection> connections_;
};

class GtkHiddenHostWindow final : public HiddenHostWindow {
 public:
  GtkHiddenHostWindow(int width, int height) {
    // A popup (override-redirect) window: mapped, so the page keeps running at full
    // speed and permission requests arrive, but outside every monitor, without a
    // taskbar entry and taking no input.
    window_ = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_POPUP));
    gtk_window_set_default_size(GTK_WINDOW(window_.get()), width, height);
    gtk_widget_set_size_request(window_.get(), width, height);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_.get()), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window_.get()), TRUE);
    gtk_window_set_accept_focus(GTK_WINDOW(window_.get()), FALSE);
    gtk_window_set_title(GTK_WINDOW(window_.get()), "Virirodad web session");
    int x = 0;
    int y = 0;
    offscreenPosition(width, height, x, y);
    gtk_window_move(GTK_WINDOW(window_.get()), x, y);
    realized_ = SignalConnection(
        window_.get(), g_signal_connect(window_.get(), "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                                          cairo_region_t* empty = cairo_region_create();
                                          gdk_window_input_shape_combine_region(gtk_widget_get_window(w), empty, 0, 0);
                                          cairo_region_destroy(empty);
                                        }),
                                        nullptr));
    gtk_widget_show(window_.get());
  }
  GtkHiddenHostWindow(const GtkHiddenHostWindow&) = delete;
  GtkHiddenHostWindow& operator=(const GtkHiddenHostWindow&) = delete;
  ~GtkHiddenHostWindow() override {
    realized_.disconnect();
    if (window_) gtk_widget_destroy(window_.get());
  }

  void attach(WebView& view) override {
    GtkWidget* widget = webViewWidget(view);
    if (!widget) return;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == window_.get()) return;
    g_object_ref(widget);
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
    if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_.get())))
      gtk_container_remove(GTK_CONTAINER(window_.get()), old);
    gtk_container_add(GTK_CONTAINER(window_.get()), widget);
    g_object_unref(widget);
    gtk_widget_show(widget);
    gtk_widget_grab_focus(widget);
  }
  void makeFirstResponder(WebView& view) override {
    if (GtkWidget* widget = webViewWidget(view); widget && gtk_widget_get_parent(widget) == window_.get()) {
      gtk_widget_grab_focus(widget);
    }
  }
  void orderOut() override { gtk_widget_hide(window_.get()); }
  void orderBack() override { gtk_widget_show(window_.get()); }

 private:
  static void offscreenPosition(int width, int height, int& x, int& y) {
    int minX = 0;
    int minY = 0;
    if (GdkDisplay* display = gdk_display_get_default()) {
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle r;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &r);
        minX = std::min(minX, r.x);
        minY = std::min(minY, r.y);
      }
    }
    x = minX - width - 4000;
    y = minY - height - 4000;
  }

  GObjectPtr<GtkWidget> window_;
  SignalConnection realized_;
};

class GtkPopupWindow final : public PopupWindow {
 public:
  GtkPopupWindow(GtkWidget* content, const std::string& title, int width, int height) {
    window_ = GObjectPtr<GtkWidget>::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* w = GTK_WINDOW(window_.get());
    gtk_window_set_title(w, title.c_str());
    gtk_window_set_default_size(w, width, height);
    gtk_window_set_resizable(w, TRUE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);  // Not minimizable.
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    // Closing by the user hides the window; it stays until the next pop-up replaces it.
    deleteHandler_ =
        SignalConnection(window_.get(), g_signal_connect(window_.get(), "delete-event",
                                                         G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                                                           gtk_widget_hide(widget);
                                                           return TRUE;
                                                         }),
                                                         nullptr));
    if (content) gtk_container_add(GTK_CONTAINER(window_.get()), content);
    gtk_widget_show_all(window_.get());
    gtk_window_present(w);
  }
  GtkPopupWindow(const GtkPopupWindow&) = delete;
  GtkPopupWindow& operator=(const GtkPopupWindow&) = delete;
  ~GtkPopupWindow() override { close(); }

  [[nodiscard]] bool isVisible() const override { return window_ && gtk_widget_get_visible(window_.get()); }
  void present() override {
    if (window_) gtk_window_present(GTK_WINDOW(window_.get()));
  }
  void close() override {
    deleteHandler_.disconnect();
    if (window_) gtk_widget_destroy(window_.get());
    window_ = {};
  }

 private:
  GObjectPtr<GtkWidget> window_;
  SignalConnection deleteHandler_;
};

}  // namespace

GtkWidget* webViewWidget(WebView& view) {
  auto* v = dynamic_cast<WebKitView*>(&view);
  return v ? v->widget() : nullptr;
}

WebKitWebEngine::WebKitWebEngine(Options options) : options_(std::move(options)) {
  dataManager_ = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", options_.dataDir.c_str(), "base-cache-directory", options_.cacheDir.c_str(), nullptr));
  // Without a limit a page that keeps allocating grows its process until the
  // kernel's out-of-memory killer picks something, perhaps not the page. The engine
  // ends the page process itself once it passes the limit; the kill threshold is 0
  // (never) unless set, and the usage is checked every pollInterval seconds.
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
  const auto cookieFile = options_.dataDir / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(dataManager_.get()),
                                               cookieFile.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

std::shared_ptr<WebView> WebKitWebEngine::createWebView(const WebViewConfiguration& configuration) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, configuration.scriptsCanOpenWindows);
  webkit_settings_set_media_playback_requires_user_gesture(settings, configuration.mediaPlaybackRequiresUserGesture);
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (options_.mockCaptureDevices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  GtkWidget* widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_widget_set_size_request(widget, configuration.width, configuration.height);
  auto view = std::make_shared<WebKitView>(widget, options_.scriptTimeoutSeconds);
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
