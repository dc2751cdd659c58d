/*
 * Works out, for a GTK panel, whether it is hidden from view, whether the screens are off, whether
 * the session is locked, and how long the user has been idle. On X11 it reads window-manager
 * properties, DPMS and the screen-saver extension directly. Over D-Bus it follows screen-saver,
 * Mutter and logind state through subscriptions plus an initial asynchronous read of each. Every
 * state change goes through update, which calls the watcher only when one of the three reported
 * answers differs. The object must be owned by the shared_ptr from create before watch runs, since
 * asynchronous replies hold weak references and are dropped once it is gone.
 */
#include "platform/desktop_signals.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace viri {

namespace {

// A null display gives false, and so does a non-X11 GDK backend such as Wayland, where none of the
// Xlib queries below apply.
bool isX11(GdkDisplay* display) { return display && GDK_IS_X11_DISPLAY(display); }

// XWayland's DPMS and screen-saver answers say nothing about the Wayland session
// around it; it announces itself with an extension of its own.
bool isRealX11(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  // XQueryExtension returns true when the extension exists, so the display counts as real X11 only
  // when XWAYLAND is absent; the three outputs are not used.
  return !XQueryExtension(dpy, "XWAYLAND", &opcode, &event, &error);
}

// Reads a format-32 list property of the given type, up to 4096 32-bit units; the result is empty
// when the property is missing, of another type or another format.
std::vector<unsigned long> cardinals(Display* dpy, Window window, const char* property, Atom type) {
  std::vector<unsigned long> out;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // With only_if_exists set, None means no client ever interned the name, so no window can carry
  // the property and the server round trip is skipped.
  const Atom atom = XInternAtom(dpy, property, True);
  if (atom == None) return out;
  if (XGetWindowProperty(dpy, window, atom, 0, 4096, False, type, &actualType, &format, &count, &after, &data) ==
          Success &&
      data && format == 32) {
    // Xlib hands format-32 data back as an array of C long whatever the platform's long width,
    // hence unsigned long rather than a 32-bit type.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  // XFree runs whenever Xlib allocated data, including when the format did not match.
  if (data) XFree(data);
  return out;
}

bool hasState(Display* dpy, Window window, const char* state) {
  const Atom wanted = XInternAtom(dpy, state, True);
  if (wanted == None) return false;
  for (auto atom : cardinals(dpy, window, "_NET_WM_STATE", XA_ATOM)) {
    if (atom == wanted) return true;
  }
  return false;
}

// The window's outer rectangle in root coordinates, frame included; none when it is
// not viewable.
std::optional<ScreenRect> outerRect(Display* dpy, Window root, Window window) {
  XWindowAttributes attrs;
  // An unmapped or otherwise unviewable window can neither be the panel's visible area nor cover
  // it.
  if (!XGetWindowAttributes(dpy, window, &attrs) || attrs.map_state != IsViewable) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  // Translating the window's own origin into root coordinates gives its absolute position; the
  // child window result is unused.
  if (!XTranslateCoordinates(dpy, window, root, 0, 0, &x, &y, &child)) return std::nullopt;
  ScreenRect r{static_cast<double>(x), static_cast<double>(y), static_cast<double>(attrs.width),
               static_cast<double>(attrs.height)};
  // The extents are left, right, top, bottom; a window at (100,50) sized 800x600 with extents
  // {2,2,30,2} becomes (98,20) sized 804x632.
  const auto extents = cardinals(dpy, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  if (extents.size() == 4) {
    r.x -= static_cast<double>(extents[0]);
    r.y -= static_cast<double>(extents[2]);
    r.width += static_cast<double>(extents[0] + extents[1]);
    r.height += static_cast<double>(extents[2] + extents[3]);
  }
  return r;
}

constexpr unsigned long ALL_DESKTOPS = 0xFFFFFFFFul;

// Whether the window shows on the current desktop (ALL_DESKTOPS when unknown).
bool onDesktop(Display* dpy, Window window, unsigned long current) {
  const auto desktop = cardinals(dpy, window, "_NET_WM_DESKTOP", XA_CARDINAL);
  // A window without a desktop property counts as showing, and an unknown current desktop makes
  // every window count.
  if (desktop.empty() || current == ALL_DESKTOPS) return true;
  return desktop[0] == ALL_DESKTOPS || desktop[0] == current;
}

// The panel is hidden: unmapped, minimized, or covered by the windows above it.
bool panelHidden(GtkWidget* panel) {
  GdkWindow* gdkWindow = gtk_widget_get_window(panel);
  // Not mapped, or not yet realized, counts as hidden on any backend.
  if (!gtk_widget_get_mapped(panel) || !gdkWindow) return true;
  GdkDisplay* display = gdk_window_get_display(gdkWindow);
  // Off X11 there is no stacking list to inspect, so the panel is never reported hidden beyond the
  // checks above.
  if (!isX11(display)) return false;
  if (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) return true;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  const Window root = DefaultRootWindow(dpy);
  const Window self = GDK_WINDOW_XID(gdkWindow);

  // Windows from the stacking list can vanish between reading it and querying them; the trap
  // swallows the X errors that would cause, and they are dropped at the pop.
  gdk_x11_display_error_trap_push(display);
  bool hidden = false;
  if (hasState(dpy, self, "_NET_WM_STATE_HIDDEN")) {
    hidden = true;
  } else if (auto own = outerRect(dpy, root, self)) {
    const auto desktops = cardinals(dpy, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    const unsigned long current = desktops.empty() ? ALL_DESKTOPS : desktops[0];
    // The stacking list runs from bottom to top, so only windows after the panel's own entry can
    // cover it.
    const auto stacking = cardinals(dpy, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    std::vector<ScreenRect> above;
    bool seenSelf = false;
    for (auto window : stacking) {
      if (window == self) {
        seenSelf = true;
        continue;
      }
      // Windows below the panel, hidden windows and windows on another desktop are left out of the
      // covering set.
      if (!seenSelf || hasState(dpy, window, "_NET_WM_STATE_HIDDEN") || !onDesktop(dpy, window, current)) continue;
      if (auto r = outerRect(dpy, root, window)) above.push_back(*r);
    }
    // Compare the panel's own rectangle, not its frame: it has none.
    hidden = seenSelf && fullyCovered(*own, above);
  } else {
    // The panel's own rectangle could not be read, which outerRect reports for a window that is
    // not viewable.
    hidden = true;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return hidden;
}

bool dpmsOff(GtkWidget* panel) {
  GdkDisplay* display = gtk_widget_get_display(panel);
  if (!isX11(display)) return false;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  int event = 0, error = 0;
  // Under XWayland, or without the DPMS extension, the screens are reported on.
  if (!isRealX11(dpy) || !DPMSQueryExtension(dpy, &event, &error)) return false;
  CARD16 level = DPMSModeOn;
  BOOL enabled = False;
  if (!DPMSInfo(dpy, &level, &enabled)) return false;
  // Only an enabled DPMS in a level other than on (standby, suspend or off) counts as off.
  return enabled && level != DPMSModeOn;
}

std::optional<double> x11IdleSeconds(GtkWidget* panel) {
  GdkDisplay* display = gtk_widget_get_display(panel);
  if (!isX11(display)) return std::nullopt;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display);
  int event = 0, error = 0;
  if (!isRealX11(dpy) || !XScreenSaverQueryExtension(dpy, &event, &error)) return std::nullopt;
  XScreenSaverInfo* info = XScreenSaverAllocInfo();
  if (!info) return std::nullopt;
  std::optional<double> seconds;
  // The extension reports idle time in milliseconds: 90500 becomes 90.5 seconds. When the query
  // fails the result stays empty.
  if (XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info)) seconds = static_cast<double>(info->idle) / 1000.0;
  XFree(info);
  return seconds;
}

// Declared ahead so the destructor can remove the filter before its definition further down.
GdkFilterReturn stackingFilter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer data);

// Pairs a reply handler with a weak owner, so an answer arriving after the signals object is
// destroyed is dropped instead of reaching freed memory.
template <class Fn>
struct Callback {
  std::weak_ptr<LinuxDesktopSignals> owner;
  Fn fn;
};

}  // namespace

class LinuxDesktopSignals::Impl {
 public:
  ~Impl() {
    if (session) {
      for (guint id : sessionSubscriptions) g_dbus_connection_signal_unsubscribe(session, id);
      g_object_unref(session);
    }
    if (system) {
      for (guint id : systemSubscriptions) g_dbus_connection_signal_unsubscribe(system, id);
      g_object_unref(system);
    }
    // Cancelling makes pending calls finish with a null reply; their callbacks still run and free
    // their data, but the weak owner no longer locks.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
  }

  GDBusConnection* session = nullptr;
  GDBusConnection* system = nullptr;
  std::vector<guint> sessionSubscriptions;
  std::vector<guint> systemSubscriptions;
  std::string logindSession;  // Object path, once known.
  GCancellable* cancellable = g_cancellable_new();
  // The first of IDLE_SOURCES still worth asking; past its end, the X11 extension.
  std::size_t idleSource = 0;
};

namespace {

// An asynchronous D-Bus call whose answer reaches `fn(self, reply-or-null)` on the
// main loop while the signals object lives.
void callAsync(const std::shared_ptr<LinuxDesktopSignals>& self, GDBusConnection* bus, GCancellable* cancellable,
               const char* name, const char* path, const char* iface, const char* method, GVariant* args,
               std::function<void(LinuxDesktopSignals&, GVariant*)> fn) {
  // The heap data is freed by the unique_ptr in the callback, whether the call succeeds, fails,
  // times out or is cancelled.
  auto* data = new Callback<std::function<void(LinuxDesktopSignals&, GVariant*)>>{self, std::move(fn)};
  // NO_AUTO_START keeps the call from launching a service that is not running, and the 2000 ms
  // timeout bounds how long a missing desktop service can delay an answer.
  g_dbus_connection_call(
      bus, name, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer user) {
        std::unique_ptr<Callback<std::function<void(LinuxDesktopSignals&, GVariant*)>>> cb(
            static_cast<Callback<std::function<void(LinuxDesktopSignals&, GVariant*)>>*>(user));
        // The error is discarded; any failure reaches fn as a null reply.
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (auto owner = cb->owner.lock()) cb->fn(*owner, reply);
        if (reply) g_variant_unref(reply);
      },
      data);
}

}  // namespace

std::shared_ptr<LinuxDesktopSignals> LinuxDesktopSignals::create(GtkWidget* panel) {
  // The object is always owned by a shared_ptr from here on, which connect and askIdle rely on
  // through shared_from_this and weak_from_this.
  return std::shared_ptr<LinuxDesktopSignals>(new LinuxDesktopSignals(panel));
}

LinuxDesktopSignals::LinuxDesktopSignals(GtkWidget* panel) : panel_(panel), impl_(std::make_unique<Impl>()) {}

LinuxDesktopSignals::~LinuxDesktopSignals() {
  // root_ is set only when watch found an X11 display, so the filter is removed only when it was
  // added.
  if (root_) gdk_window_remove_filter(root_, stackingFilter, this);
  // Drops the four panel handlers watch registered with this object as their data.
  g_signal_handlers_disconnect_by_data(panel_, this);
}

namespace {

GdkFilterReturn stackingFilter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer data) {
  const auto* event = static_cast<XEvent*>(xevent);
  if (event->type == PropertyNotify) {
    // The atoms are interned once, on the first property event, and reused for every later event.
    static Atom stacking = None, desktop = None;
    if (stacking == None) {
      stacking = XInternAtom(event->xproperty.display, "_NET_CLIENT_LIST_STACKING", False);
      desktop = XInternAtom(event->xproperty.display, "_NET_CURRENT_DESKTOP", False);
    }
    // Only changes of the stacking order or the current desktop trigger a recheck; other root
    // properties pass through untouched.
    if (event->xproperty.atom == stacking || event->xproperty.atom == desktop) {
      static_cast<LinuxDesktopSignals*>(data)->recheck();
    }
  }
  // Continuing lets GDK process the event as it would without the filter.
  return GDK_FILTER_CONTINUE;
}

}  // namespace

void LinuxDesktopSignals::update(const std::function<void()>& change) {
  // changed_ fires only when one of the three answers differs after the change, so repeated
  // signals carrying the same value stay silent; before watch sets changed_, nothing is called.
  const auto before = std::tuple(panelOccluded(), screensAsleep(), sessionLocked());
  change();
  if (std::tuple(panelOccluded(), screensAsleep(), sessionLocked()) != before && changed_) changed_();
}

void LinuxDesktopSignals::recheck() {
  update([this] {
    occluded_ = panelHidden(panel_);
    // When Mutter already reports the displays off, DPMS is not asked and dpmsOff_ stays false.
    dpmsOff_ = displaysOff_ ? false : dpmsOff(panel_);
  });
}

void LinuxDesktopSignals::watch(std::function<void()> changed) {
  // Stored first so the recheck at the end of watch can already report.
  changed_ = std::move(changed);
  // The panel's own changes: shown, hidden, minimized, moved.
  auto recheckLater = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    static_cast<LinuxDesktopSignals*>(data)->recheck();
    // Returning FALSE lets GTK's other handlers see the event too.
    return FALSE;
  };
  g_signal_connect(panel_, "map-event", G_CALLBACK(recheckLater), this);
  g_signal_connect(panel_, "unmap-event", G_CALLBACK(recheckLater), this);
  g_signal_connect(panel_, "window-state-event", G_CALLBACK(recheckLater), this);
  g_signal_connect(panel_, "configure-event", G_CALLBACK(recheckLater), this);
  // The stacking order changed: a root window property.
  if (GdkDisplay* display = gtk_widget_get_display(panel_); isX11(display)) {
    GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(panel_));
    // The root window must select property-change events, or the stacking filter would never
    // receive PropertyNotify.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, stackingFilter, this);
    root_ = root;
  }
  connect();
  // Reads the X11 state once at once; the D-Bus states arrive later through the asynchronous calls
  // connect starts.
  recheck();
}

void LinuxDesktopSignals::connect() {
  std::weak_ptr<LinuxDesktopSignals> weak = weak_from_this();
  // Without a session bus all session sources are skipped, and idle time falls back to the X11
  // extension.
  impl_->session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (GDBusConnection* bus = impl_->session) {
    // Screen savers: GNOME's and the freedesktop one (KDE and others).
    static const char* const SAVERS[][3] = {{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
                                            {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                             "org.freedesktop.ScreenSaver"}};
    for (const auto& saver : SAVERS) {
      // The raw this passed as data stays valid because Impl unsubscribes every id before the
      // object is gone.
      impl_->sessionSubscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus, saver[0], saver[2], "ActiveChanged", saver[1], nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
            auto* self = static_cast<LinuxDesktopSignals*>(data);
            gboolean active = FALSE;
            // A signal whose parameters are not a single boolean counts as inactive.
            if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &active);
            self->update([self, active] { self->screenSaverActive_ = active; });
          },
          this, nullptr));
      callAsync(shared_from_this(), bus, impl_->cancellable, saver[0], saver[1], saver[2], "GetActive", nullptr,
                [](LinuxDesktopSignals& self, GVariant* reply) {
                  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(b)"))) return;
                  gboolean active = FALSE;
                  g_variant_get(reply, "(b)", &active);
                  // Only an active answer changes the state; an inactive reply leaves whatever a
                  // signal may have set meanwhile.
                  if (active) self.update([&self] { self.screenSaverActive_ = true; });
                });
    }
    // GNOME's display power-save mode: 0 is on.
    impl_->sessionSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        bus, "org.gnome.Mutter.DisplayConfig", "org.freedesktop.DBus.Properties", "PropertiesChanged",
        "/org/gnome/Mutter/DisplayConfig", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
          auto* self = static_cast<LinuxDesktopSignals*>(data);
          GVariant* changed = nullptr;
          // The interface name is borrowed and the invalidated list skipped; only the
          // changed-properties dictionary is taken as a new reference.
          g_variant_get(params, "(&s@a{sv}@as)", nullptr, &changed, nullptr);
          gint32 mode = 0;
          if (changed && g_variant_lookup(changed, "PowerSaveMode", "i", &mode)) {
            // Modes 0 and -1 both count as displays on; any other mode counts as off.
            self->update([self, mode] { self->displaysOff_ = mode != 0 && mode != -1; });
          }
          if (changed) g_variant_unref(changed);
        },
        this, nullptr));
    callAsync(shared_from_this(), bus, impl_->cancellable, "org.gnome.Mutter.DisplayConfig",
              "/org/gnome/Mutter/DisplayConfig", "org.freedesktop.DBus.Properties", "Get",
              g_variant_new("(ss)", "org.gnome.Mutter.DisplayConfig", "PowerSaveMode"),
              [](LinuxDesktopSignals& self, GVariant* reply) {
                if (!reply) return;
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
                  const gint32 mode = g_variant_get_int32(value);
                  self.update([&self, mode] { self.displaysOff_ = mode != 0 && mode != -1; });
                }
                if (value) g_variant_unref(value);
              });
  }

  // logind, on the system bus, which may be missing or slow: asked asynchronously.
  auto* data = new std::weak_ptr<LinuxDesktopSignals>(weak);
  g_bus_get(
      G_BUS_TYPE_SYSTEM, impl_->cancellable,
      +[](GObject*, GAsyncResult* result, gpointer user) {
        std::unique_ptr<std::weak_ptr<LinuxDesktopSignals>> owner(static_cast<std::weak_ptr<LinuxDesktopSignals>*>(user));
        GDBusConnection* bus = g_bus_get_finish(result, nullptr);
        auto self = owner->lock();
        if (!self) {
          // The connection g_bus_get_finish handed over is released when no one is left to hold
          // it.
          if (bus) g_object_unref(bus);
          return;
        }
        // Without a system bus the logind flags keep their initial values.
        if (!bus) return;
        self->impl_->system = bus;
        const char* id = std::getenv("XDG_SESSION_ID");
        auto follow = [](LinuxDesktopSignals& s, const std::string& path) {
          s.impl_->logindSession = path;
          // The arg0 filter keeps only PropertiesChanged signals for the session interface at that
          // object path.
          s.impl_->systemSubscriptions.push_back(g_dbus_connection_signal_subscribe(
              s.impl_->system, "org.freedesktop.login1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
              path.c_str(), "org.freedesktop.login1.Session", G_DBUS_SIGNAL_FLAGS_NONE,
              +[](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                  gpointer selfData) {
                auto* me = static_cast<LinuxDesktopSignals*>(selfData);
                GVariant* changed = nullptr;
                g_variant_get(params, "(&s@a{sv}@as)", nullptr, &changed, nullptr);
                gboolean flag = FALSE;
                // LockedHint and Active may arrive in one signal; each goes through its own
                // update, so the watcher can be called twice.
                if (changed && g_variant_lookup(changed, "LockedHint", "b", &flag))
                  me->update([me, flag] { me->logindLocked_ = flag; });
                if (changed && g_variant_lookup(changed, "Active", "b", &flag))
                  me->update([me, flag] { me->logindActive_ = flag; });
                if (changed) g_variant_unref(changed);
              },
              &s, nullptr));
          callAsync(s.shared_from_this(), s.impl_->system, s.impl_->cancellable, "org.freedesktop.login1",
                    path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                    g_variant_new("(s)", "org.freedesktop.login1.Session"),
                    [](LinuxDesktopSignals& me, GVariant* reply) {
                      if (!reply) return;
                      GVariant* all = nullptr;
                      g_variant_get(reply, "(@a{sv})", &all);
                      // Missing keys leave the session counted as unlocked and active.
                      gboolean locked = FALSE, active = TRUE;
                      g_variant_lookup(all, "LockedHint", "b", &locked);
                      g_variant_lookup(all, "Active", "b", &active);
                      g_variant_unref(all);
                      me.update([&me, locked, active] {
                        me.logindLocked_ = locked;
                        me.logindActive_ = active;
                      });
                    });
        };
        // With XDG_SESSION_ID set the session is looked up by its id; otherwise by this process's
        // pid.
        GVariant* args = id && *id ? g_variant_new("(s)", id) : g_variant_new("(u)", static_cast<guint32>(getpid()));
        callAsync(self, bus, self->impl_->cancellable, "org.freedesktop.login1", "/org/freedesktop/login1",
                  "org.freedesktop.login1.Manager", id && *id ? "GetSession" : "GetSessionByPID", args,
                  [follow](LinuxDesktopSignals& s, GVariant* reply) {
                    if (!reply) return;
                    const char* path = nullptr;
                    g_variant_get(reply, "(&o)", &path);
                    if (path) follow(s, path);
                  });
      },
      data);
}

namespace {

// Where idle time comes from, in order; the X11 screen-saver extension after these.
struct IdleSource {
  const char* name;  // Bus name, also the interface.
  const char* path;
  const char* method;
  bool milliseconds;  // The answer is a uint64 of milliseconds, else a uint32 of seconds.
};
constexpr IdleSource IDLE_SOURCES[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "GetIdletime", true},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "GetSessionIdleTime", false},
};

}  // namespace

void LinuxDesktopSignals::readIdleSeconds(std::function<void(std::optional<double>)> answer) {
  // Occlusion and DPMS have no change signal worth trusting alone: re-read them here too.
  recheck();
  // Asked after the recheck, so the answer comes with fresh occlusion and DPMS state.
  askIdle(std::move(answer));
}

void LinuxDesktopSignals::askIdle(std::function<void(std::optional<double>)> answer) {
  const std::size_t index = impl_->idleSource;
  // Past the last D-Bus source, or without a session bus, the X11 extension answers,
  // synchronously; off X11 that answer is empty.
  if (!impl_->session || index >= std::size(IDLE_SOURCES)) {
    answer(x11IdleSeconds(panel_));
    return;
  }
  const IdleSource& source = IDLE_SOURCES[index];
  callAsync(shared_from_this(), impl_->session, impl_->cancellable, source.name, source.path, source.name,
            source.method, nullptr, [answer, index](LinuxDesktopSignals& s, GVariant* reply) {
              // A desktop without this source: the next one serves from now on.
              if (!reply) {
                // The failing source is skipped from now on: on a desktop without Mutter the first
                // call moves to index 1, and later calls start there.
                s.impl_->idleSource = index + 1;
                s.askIdle(answer);
                return;
              }
              if (IDLE_SOURCES[index].milliseconds) {
                guint64 ms = 0;
                // Milliseconds as uint64: 4500 becomes 4.5 seconds.
                g_variant_get(reply, "(t)", &ms);
                answer(static_cast<double>(ms) / 1000.0);
              } else {
                guint32 seconds = 0;
                g_variant_get(reply, "(u)", &seconds);
                answer(static_cast<double>(seconds));
              }
            });
}

}  // namespace viri
