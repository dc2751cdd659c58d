/*
 * Binds one global shortcut through the desktop portal over the session bus. probe connects to the
 * bus and asks for the interface's version. bind opens a session, then offers the combination,
 * each step through request. request subscribes to the reply's Response signal before it calls the
 * method, and keeps at most one such subscription open. Once a session exists, its Activated and
 * Deactivated signals become press and release events, until unbind or destruction closes the
 * session.
 */
#include "platform/portal_global_shortcuts.h"

#include <utility>

namespace viri {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_IFACE = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* SHORTCUT_ID = "mascot";
constexpr int CALL_TIMEOUT_MS = 5000;

// Holds the adapter weakly across an asynchronous step.
template <class Fn>
struct Step {
  // Weak, so a callback arriving after the adapter is destroyed finds nothing to lock and drops
  // its answer.
  std::weak_ptr<PortalGlobalShortcuts> owner;
  Fn fn;
};

// The Request object the portal will answer on: its path is known from our unique
// name and the token we choose, so its signal is subscribed before the call.
std::string requestPath(GDBusConnection* bus, const std::string& token) {
  // A unique name such as ":1.42" becomes "1_42", giving ".../request/1_42/viri3" for token
  // "viri3".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
}

}  // namespace

// The cancellable is created by its member initializer, so every instance starts with one to
// cancel.
PortalGlobalShortcuts::PortalGlobalShortcuts() = default;

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
  // Cancelling first makes pending bus calls finish as failures; their callbacks then find the
  // weak owner expired and do nothing.
  g_cancellable_cancel(cancellable_);
  unbind();
  if (bus_) {
    if (requestSignal_) g_dbus_connection_signal_unsubscribe(bus_, requestSignal_);
    // The connection was taken over from g_bus_get_finish in probe, so this drops that reference.
    g_object_unref(bus_);
  }
  g_object_unref(cancellable_);
}

void PortalGlobalShortcuts::probe(std::function<void(bool available)> answer) {
  using ProbeStep = Step<std::function<void(bool)>>;
  // The step is heap-owned by whichever callback runs next, which takes it back into a unique_ptr.
  auto* pending = new ProbeStep{weak_from_this(), std::move(answer)};
  g_bus_get(
      G_BUS_TYPE_SESSION, cancellable_,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ProbeStep> step(static_cast<ProbeStep*>(data));
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        auto self = step->owner.lock();
        if (!self || !bus) {
          if (bus) g_object_unref(bus);
          // A lost bus answers false, but a destroyed owner gets no answer at all.
          if (self) step->fn(false);
          return;
        }
        // Kept even when the version check later fails; bind only needs a connection to try.
        self->bus_ = bus;
        // The interface is there when it answers for its version.
        auto* next = step.release();
        g_dbus_connection_call(
            bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", SHORTCUTS_IFACE, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            CALL_TIMEOUT_MS, self->cancellable_,
            +[](GObject* source, GAsyncResult* res, gpointer data2) {
              std::unique_ptr<ProbeStep> step2(static_cast<ProbeStep*>(data2));
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
              guint32 version = 0;
              if (reply) {
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                // A reply of another type leaves version at 0, which answers false like a failed
                // call.
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
                g_variant_unref(value);
                g_variant_unref(reply);
              }
              if (step2->owner.lock()) step2->fn(version >= 1);
            },
            next);
      },
      pending);
}

void PortalGlobalShortcuts::request(const char* method, GVariant* args, const std::string& token,
                                    std::function<void(PortalGlobalShortcuts&, guint32, GVariant*)> answer) {
  using RequestStep = Step<std::function<void(PortalGlobalShortcuts&, guint32, GVariant*)>>;
  // Ending the previous subscription also deletes its step through the destroy notify given below.
  if (requestSignal_) g_dbus_connection_signal_unsubscribe(bus_, requestSignal_);
  auto* step = new RequestStep{weak_from_this(), std::move(answer)};
  // One request is open at a time: its subscription owns the step.
  requestSignal_ = g_dbus_connection_signal_subscribe(
      bus_, PORTAL_NAME, "org.freedesktop.portal.Request", "Response", requestPath(bus_, token).c_str(), nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
        auto* s = static_cast<RequestStep*>(data);
        auto self = s->owner.lock();
        if (!self || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
        // Overwritten by g_variant_get; callers treat any non-zero code as failure.
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(params, "(u@a{sv})", &response, &results);
        auto fn = s->fn;  // The answer may open the next request, which ends this one's subscription.
        fn(*self, response, results);
        g_variant_unref(results);
      },
      step, +[](gpointer data) { delete static_cast<RequestStep*>(data); });
  using CallStep = Step<std::function<void(PortalGlobalShortcuts&, guint32, GVariant*)>>;
  // A separate copy of the answer, since the subscription's step can be deleted before the call
  // returns.
  auto* call = new CallStep{weak_from_this(), step->fn};
  g_dbus_connection_call(
      bus_, PORTAL_NAME, PORTAL_PATH, SHORTCUTS_IFACE, method, args, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      CALL_TIMEOUT_MS, cancellable_,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<CallStep> c(static_cast<CallStep*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
        if (reply) {
          g_variant_unref(reply);  // The answer comes as the Response signal.
          return;
        }
        // A failed call never produces a Response, so the answer is given here with a non-zero
        // code and null results.
        if (auto self = c->owner.lock()) c->fn(*self, 2, nullptr);
      },
      call);
}

void PortalGlobalShortcuts::bind(const Accelerator& accelerator, std::weak_ptr<ShortcutEvents> events,
                                 std::function<void(BindOutcome)> done) {
  // A second bind first closes any earlier session and subscriptions.
  unbind();
  // Without a connection from a successful probe, nothing can be asked.
  if (!bus_) return done(BindOutcome::failed);
  events_ = std::move(events);
  // The serial makes each token new, e.g. "viri1" for the first request; the same token names both
  // the request and the session.
  const std::string token = "viri" + std::to_string(++serial_);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
  request("CreateSession", g_variant_new("(a{sv})", &options), token,
          [accelerator, done = std::move(done)](PortalGlobalShortcuts& self, guint32 response, GVariant* results) {
            self.sessionCreated(response, results, accelerator, done);
          });
}

void PortalGlobalShortcuts::sessionCreated(guint32 response, GVariant* results, const Accelerator& accelerator,
                                           std::function<void(BindOutcome)> done) {
  const char* session = nullptr;
  // Any non-zero response or a missing session_handle ends the bind as failed, with no session
  // recorded.
  if (response != 0 || !results || !g_variant_lookup(results, "session_handle", "&s", &session) || !session) {
    return done(BindOutcome::failed);
  }
  session_ = session;
  // Subscribed before BindShortcuts is sent, so no activation after binding is missed.
  subscribeToActivation();
  const std::string token = "viri" + std::to_string(++serial_);
  const std::string trigger = portalTrigger(accelerator);
  GVariantBuilder shortcut;
  g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&shortcut, "{sv}", "description",
                        g_variant_new_string("Open the mascot's capsule; hold to talk"));
  g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
  GVariantBuilder shortcuts;
  g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
  g_variant_builder_add(&shortcuts, "(sa{sv})", SHORTCUT_ID, &shortcut);
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  // The empty string stands for no parent window.
  request("BindShortcuts", g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options), token,
          [done = std::move(done)](PortalGlobalShortcuts&, guint32 code, GVariant*) {
            // Only code 0 counts as bound; results are not read.
            done(code == 0 ? BindOutcome::bound : BindOutcome::failed);
          });
}

void PortalGlobalShortcuts::subscribeToActivation() {
  auto handler = +[](GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
                     gpointer data) {
    // A raw pointer with no destroy notify: unbind removes both subscriptions, and the destructor
    // calls it before the object goes.
    auto* self = static_cast<PortalGlobalShortcuts*>(data);
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const char* session = nullptr;
    const char* id = nullptr;
    guint64 timestamp = 0;
    g_variant_get(params, "(&o&st@a{sv})", &session, &id, &timestamp, nullptr);
    // Signals of other sessions or other shortcut ids on the shared portal path are ignored.
    if (self->session_ != session || std::string_view(id) != SHORTCUT_ID) return;
    auto events = self->events_.lock();
    if (!events) return;
    // The portal's time stamps are not the display server's: focus is asked for without one.
    if (std::string_view(signal) == "Activated") {
      // Both signals share this handler; any signal other than Activated is taken as the release.
      events->shortcutPressed(0);
    } else {
      events->shortcutReleased(0);
    }
  };
  activated_ = g_dbus_connection_signal_subscribe(bus_, PORTAL_NAME, SHORTCUTS_IFACE, "Activated", PORTAL_PATH, nullptr,
                                                  G_DBUS_SIGNAL_FLAGS_NONE, handler, this, nullptr);
  deactivated_ = g_dbus_connection_signal_subscribe(bus_, PORTAL_NAME, SHORTCUTS_IFACE, "Deactivated", PORTAL_PATH,
                                                    nullptr, G_DBUS_SIGNAL_FLAGS_NONE, handler, this, nullptr);
}

void PortalGlobalShortcuts::unbind() {
  // Without a connection nothing was ever subscribed or opened.
  if (!bus_) return;
  if (requestSignal_) g_dbus_connection_signal_unsubscribe(bus_, requestSignal_);
  requestSignal_ = 0;
  for (guint* id : {&activated_, &deactivated_}) {
    if (*id) g_dbus_connection_signal_unsubscribe(bus_, *id);
    *id = 0;
  }
  if (!session_.empty()) {
    // Sent without waiting or cancelling, so the close still goes out when unbind runs from the
    // destructor.
    g_dbus_connection_call(bus_, PORTAL_NAME, session_.c_str(), "org.freedesktop.portal.Session", "Close", nullptr,
                           nullptr, G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr, nullptr);
    session_.clear();
  }
  // Dropped so no later signal reaches the previous listener.
  events_.reset();
}

}  // namespace viri
