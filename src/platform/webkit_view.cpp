/*
 * Puts a WebKitGTK view behind the program's WebView interface. connectSignals routes engine
 * signals to observer emissions and delegate calls, with the raw view pointer as handler data.
 * Script, cookie and website-data calls carry a heap Pending record holding a weak pointer to the
 * view. Each completion callback frees that record and drops its result when the view is gone or
 * when the destructor has cancelled the shared cancellable. Loads started through load are stopped
 * after a stretch with no progress, tied to a generation counter. Script calls race a time-out
 * that prompts the engine to check whether the page process still answers.
 */
#include "platform/webkit_view.h"

#include <libsoup/soup.h>

#include <utility>

namespace viri {

namespace {

// The script world of the program's own scripts (see WebView::evaluateJavaScript).
constexpr const char* PROGRAM_WORLD = "virirodad";

// Takes ownership of a g_malloc'd string and frees it; null yields an empty string.
std::string takeString(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Valid input is returned unchanged. Otherwise g_utf8_make_valid replaces invalid sequences with
// U+FFFD.
std::string validUtf8(const std::string& s) {
  if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  return takeString(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
}

// An error message takes precedence. Strings come back as their text without quotes, and other
// values as compact JSON: 42 gives "42", {a:1} gives {"a":1}. Undefined and null leave value as
// constructed.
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

// One pending asynchronous call: the view it belongs to (weakly) and the callback.
template <class Fn>
struct Pending {
  std::weak_ptr<WebKitView> view;
  Fn fn;
};

using ScriptPending = Pending<std::function<void(ScriptResult)>>;

// Takes ownership of value and error and frees both. The cancellation test runs before the error
// is freed. A cancelled call or a destroyed view means the callback is never run.
void deliverScript(ScriptPending& p, JSCValue* value, GError* error) {
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  ScriptResult r = resultFromJsc(value, error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (cancelled || p.view.expired()) return;
  p.fn(std::move(r));
}

}  // namespace

// scriptTimeouts_ is built from the member scheduler_, not from the moved-from parameter.
WebKitView::WebKitView(GtkWidget* widget, std::shared_ptr<Scheduler> scheduler, double scriptTimeoutSeconds)
    : widget_(GObjectPtr<GtkWidget>::retain(widget)),
      cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())),
      scheduler_(std::move(scheduler)),
      scriptTimeoutSeconds_(scriptTimeoutSeconds),
      scriptTimeouts_(scheduler_, scriptTimeoutSeconds) {}

WebKitView::~WebKitView() {
  // Every outstanding async call shares this cancellable, so each of their callbacks sees
  // G_IO_ERROR_CANCELLED and returns without calling out.
  g_cancellable_cancel(cancellable_.get());
}

// Handlers receive this as a raw pointer; callers must run this once, after construction, as
// createRelatedView does.
void WebKitView::connectSignals() {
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
  // The flag keeps the later finished event from reporting success. FALSE lets the engine's own
  // failure handling run.
  connect(obj, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self) {
            static_cast<WebKitView*>(self)->loadFailed_ = true;
            return FALSE;
          }));
  // STARTED clears the failure flag. COMMITTED records the address that permission requests are
  // charged to. Every event other than FINISHED counts as progress and re-arms the time-out.
  // FINISHED ends the watch and calls didFinish only if no failure arrived since the start.
  connect(obj, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            auto* v = static_cast<WebKitView*>(self);
            if (event == WEBKIT_LOAD_STARTED) v->loadFailed_ = false;
            if (event == WEBKIT_LOAD_COMMITTED) {
              v->committedURL_ = v->url();
              if (auto d = v->delegate_.lock()) d->didCommitMainFrame(*v);
            }
            if (event != WEBKIT_LOAD_FINISHED) {
              v->loadProgressed();
              return;
            }
            v->loadWatched_ = false;
            v->loadTimeout_.cancel();
            if (!v->loadFailed_) {
              if (auto d = v->delegate_.lock()) d->didFinish(*v);
            }
          }));
  connect(obj, "decide-policy",
          G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self) {
            // onDecidePolicy's return value tells the engine whether the decision was handled
            // here.
            return static_cast<WebKitView*>(self)->onDecidePolicy(decision, type);
          }));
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
  connect(obj, "notify::microphone-capture-state", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
            auto* v = static_cast<WebKitView*>(self);
            // Only ACTIVE counts as capturing; a muted or idle capture reports false.
            const bool capturing =
                webkit_web_view_get_microphone_capture_state(v->view()) == WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE;
            if (auto d = v->delegate_.lock()) d->microphoneCaptureChanged(*v, capturing);
          }));
  connect(obj, "notify::is-web-process-responsive", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
            auto* v = static_cast<WebKitView*>(self);
            if (auto d = v->delegate_.lock()) d->webProcessResponsivenessChanged(*v, v->isWebProcessResponsive());
          }));
}

void WebKitView::setCustomUserAgent(const std::string& agent) {
  webkit_settings_set_user_agent(webkit_web_view_get_settings(view()), agent.c_str());
}

std::string WebKitView::customUserAgent() const {
  const gchar* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view()));
  return ua ? ua : "";
}

void WebKitView::load(const std::string& url, double timeoutSeconds) {
  webkit_web_view_load_uri(view(), url.c_str());
  // The generation bump makes timers armed for earlier loads ignore this one.
  loadTimeoutSeconds_ = timeoutSeconds;
  ++loadGeneration_;
  loadWatched_ = true;
  armLoadTimeout();
}

void WebKitView::stopLoading() {
  webkit_web_view_stop_loading(view());
}

std::string WebKitView::url() const {
  const gchar* uri = webkit_web_view_get_uri(view());
  return uri ? uri : "";
}

bool WebKitView::isLoading() const {
  return webkit_web_view_is_loading(view()) != FALSE;
}

double WebKitView::estimatedProgress() const {
  return webkit_web_view_get_estimated_load_progress(view());
}

Subscription WebKitView::observeLoading(std::function<void(bool)> fn) {
  return loadingChanged_.connect(std::move(fn));
}

Subscription WebKitView::observeProgress(std::function<void(double)> fn) {
  return progressChanged_.connect(std::move(fn));
}

Subscription WebKitView::observeURL(std::function<void(const std::string&)> fn) {
  return urlChanged_.connect(std::move(fn));
}

Subscription WebKitView::observeCookies(std::function<void()> fn) {
  // The engine's "changed" signal is connected lazily, once, on the first observer, and stays
  // connected afterwards.
  if (!cookiesWatched_) {
    cookiesWatched_ = true;
    connect(G_OBJECT(cookieManager()), "changed", G_CALLBACK(+[](WebKitCookieManager*, gpointer self) {
              static_cast<WebKitView*>(self)->cookiesChanged_.emit();
            }));
  }
  return cookiesChanged_.connect(std::move(fn));
}

void WebKitView::evaluateJavaScript(const std::string& text, std::function<void(ScriptResult)> done) {
  // Program scripts run in their own named world, apart from the page's globals; the page-world
  // variant passes null to share the page's.
  evaluateIn(PROGRAM_WORLD, text, std::move(done));
}

void WebKitView::evaluateJavaScriptInPageWorld(const std::string& text, std::function<void(ScriptResult)> done) {
  evaluateIn(nullptr, text, std::move(done));
}

void WebKitView::evaluateIn(const char* world, const std::string& text, std::function<void(ScriptResult)> done) {
  const std::string script = validUtf8(text);
  // The raw Pending is owned from here on by the completion callback, which wraps it in
  // unique_ptr, so it is freed exactly once.
  auto* pending = new ScriptPending{weak_from_this(), raceTimeout(std::move(done))};
  webkit_web_view_evaluate_javascript(
      view(), script.c_str(), static_cast<gssize>(script.size()), world, nullptr, cancellable_.get(),
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<ScriptPending> p(static_cast<ScriptPending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &error);
        deliverScript(*p, value, error);
      },
      pending);
}

void WebKitView::callAsyncJavaScript(const std::string& body,
                                     const std::vector<std::pair<std::string, std::string>>& arguments,
                                     std::function<void(ScriptResult)> done) {
  GVariantBuilder builder;
  // Arguments travel as an a{sv} dictionary of strings. The floating variant from
  // g_variant_builder_end is consumed by the call.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : arguments) {
    g_variant_builder_add(&builder, "{sv}", validUtf8(name).c_str(), g_variant_new_string(validUtf8(value).c_str()));
  }
  auto* pending = new ScriptPending{weak_from_this(), raceTimeout(std::move(done))};
  webkit_web_view_call_async_javascript_function(
      view(), body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder), PROGRAM_WORLD, nullptr,
      cancellable_.get(),
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<ScriptPending> p(static_cast<ScriptPending*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        deliverScript(*p, value, error);
      },
      pending);
}

void WebKitView::getAllCookies(std::function<void(std::vector<Cookie>)> done) {
  using Fn = std::function<void(std::vector<Cookie>)>;
  // Only each cookie's name and domain are kept. The list and its cookies are freed in the
  // callback before any result is passed on.
  auto* pending = new Pending<Fn>{weak_from_this(), std::move(done)};
  webkit_cookie_manager_get_all_cookies(
      cookieManager(), cancellable_.get(),
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Pending<Fn>> p(static_cast<Pending<Fn>*>(data));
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

void WebKitView::fetchDataRecords(std::function<void(std::vector<WebsiteDataRecord>)> done) {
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
          // Each record holds its own reference through the shared_ptr deleter, so it survives the
          // list being freed below. removeData later reads these handles.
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

void WebKitView::removeData(const std::vector<WebsiteDataRecord>& records, std::function<void()> done) {
  GList* list = nullptr;
  for (const auto& r : records) {
    // Records without a handle are skipped. Prepending and then reversing builds the list in
    // record order in linear time.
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
  // g_list_free frees only the nodes; the handles still belong to the records.
  g_list_free(list);
}

bool WebKitView::isWebProcessResponsive() const {
  return webkit_web_view_get_is_web_process_responsive(view()) != FALSE;
}

void WebKitView::terminateWebProcess() {
  webkit_web_view_terminate_web_process(view());
}

// The new view shares this view's engine context. It gets its own signal wiring, this view's user
// agent, scheduler and script time-out.
std::shared_ptr<WebView> WebKitView::createRelatedView() {
  auto related =
      std::make_shared<WebKitView>(webkit_web_view_new_with_related_view(view()), scheduler_, scriptTimeoutSeconds_);
  related->connectSignals();
  related->setCustomUserAgent(customUserAgent());
  return related;
}

// The engine has no per-request time-out. A load is stopped when it has made no
// progress for the time-out, not when it is merely long: a heavy page on a slow
// connection that keeps receiving data goes on. Progress may arrive while the
// time-out's own task runs (stopping a load reports progress), so the task may
// replace its own handle here; the scheduler allows that.
void WebKitView::armLoadTimeout() {
  // A weak pointer plus the generation means the timer stops only the same load, only if it is
  // still loading, and does nothing once the view is gone.
  loadTimeout_ = scheduler_->after(loadTimeoutSeconds_, [weak = weak_from_this(), generation = loadGeneration_] {
    auto self = weak.lock();
    if (self && self->loadGeneration_ == generation && self->isLoading()) self->stopLoading();
  });
}

void WebKitView::loadProgressed() {
  // Only loads started through load are timed, and only until their FINISHED event.
  if (loadWatched_) armLoadTimeout();
}

std::function<void(ScriptResult)> WebKitView::raceTimeout(std::function<void(ScriptResult)> done) {
  // The weak capture makes a time-out that fires after the view is gone do nothing.
  return scriptTimeouts_.race(std::move(done), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->nudgeResponsivenessCheck();
  });
}

// The engine only times the page process's answers to input events and loads, not
// to script evaluations: measured with WebKitGTK 2.50, a page stuck in a loop that
// is sent nothing but evaluations stays "responsive" forever. A release of Shift is
// an input event that types nothing and triggers no shortcut (a live page sees only
// a keyup of Shift), and after it the engine reports a hung process as
// unresponsive within 3 s. It is sent only once an evaluation has gone unanswered.
void WebKitView::nudgeResponsivenessCheck() {
  GdkWindow* window = gtk_widget_get_window(widget_.get());
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
  // An unrealised widget has no window; with no window or keyboard, nothing is sent.
  if (!window || !keyboard) return;
  GdkEvent* event = gdk_event_new(GDK_KEY_RELEASE);
  // gdk_event_free releases the window reference the event takes here.
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = GDK_KEY_Shift_L;
  gdk_event_set_device(event, keyboard);
  gtk_widget_event(widget_.get(), event);
  gdk_event_free(event);
}

gboolean WebKitView::onDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  auto d = delegate_.lock();
  // With no delegate, the engine decides alone.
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
      request.userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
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
      // Other decision types are left to the engine untouched.
      return FALSE;
  }
  const gchar* uri = uriRequest ? webkit_uri_request_get_uri(uriRequest) : nullptr;
  request.url = uri ? uri : "";
  if (d->decidePolicy(*this, request)) return FALSE;  // The engine's default handling goes on.
  // Ignoring the decision and returning TRUE stops the engine's default handling.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* WebKitView::onCreate(WebKitNavigationAction* action) {
  auto d = delegate_.lock();
  // Returning null tells the engine that no new view is created.
  if (!d) return nullptr;
  NavigationRequest request;
  request.kind = NavigationKind::NewWindow;
  request.userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (auto* uriRequest = webkit_navigation_action_get_request(action)) {
    const gchar* uri = webkit_uri_request_get_uri(uriRequest);
    request.url = uri ? uri : "";
  }
  WebView* created = d->createWebView(*this, request);
  // Only views of this class have a widget to hand back; any other WebView yields null.
  GtkWidget* widget = created ? webViewWidget(*created) : nullptr;
  // The engine takes one reference of its own to the new view.
  return widget ? GTK_WIDGET(g_object_ref(widget)) : nullptr;
}

// Always returns TRUE, since every request is settled here. Without a delegate it is denied.
gboolean WebKitView::onPermission(WebKitPermissionRequest* request) {
  auto d = delegate_.lock();
  PermissionRequest p;
  // The engine does not say which document asks (its request object keeps no
  // origin in 2.50). The document committed in the main frame is the nearest it
  // tells: never an address still loading, which a page leaving for another site
  // would otherwise lend its request. A cross-site frame inside it gets the
  // microphone from the engine only when that document delegates it.
  p.requestingURL = committedURL_;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
    const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
    const bool display = webkit_user_media_permission_is_for_display_device(media) != FALSE;
    // Display capture outranks the rest; audio plus video gives MicrophoneAndCamera. Requests that
    // are not user media keep the default kind of PermissionRequest.
    p.kind = display          ? PermissionKind::DisplayCapture
             : audio && video ? PermissionKind::MicrophoneAndCamera
             : audio          ? PermissionKind::Microphone
             : video          ? PermissionKind::Camera
                              : PermissionKind::Other;
  }
  if (d && d->decidePermission(*this, p)) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}
// Looked up from the view's context on every call, with nothing cached.
WebKitWebsiteDataManager* WebKitView::dataManager() const {
  return webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view()));
}

WebKitCookieManager* WebKitView::cookieManager() const {
  return webkit_website_data_manager_get_cookie_manager(dataManager());
}

void WebKitView::connect(GObject* obj, const char* signal, GCallback cb) {
  // The object and handler id are kept in connections_; the handler data is always this view.
  connections_.emplace_back(obj, g_signal_connect(obj, signal, cb, this));
}

// Returns null for any WebView that is not a WebKitView.
GtkWidget* webViewWidget(WebView& view) {
  auto* v = dynamic_cast<WebKitView*>(&view);
  return v ? v->widget() : nullptr;
}

}  // namespace viri
