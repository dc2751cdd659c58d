#include "platform/x11_key_grab.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <algorithm>

namespace viri {

namespace {

bool isX11(GdkDisplay* display) {
  return display && GDK_IS_X11_DISPLAY(display);
}

// The modifier bit a key is on in this keyboard map; `fallback` when it is on none.
unsigned modifierOf(Display* dpy, KeySym sym, unsigned fallback) {
  const unsigned mask = XkbKeysymToModifiers(dpy, sym);
  return mask != 0 ? mask : fallback;
}

constexpr unsigned MODIFIER_BITS =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

}  // namespace

X11KeyGrab::X11KeyGrab(GdkDisplay* display) : display_(display) {}

X11KeyGrab::~X11KeyGrab() {
  unbind();
}

void X11KeyGrab::probe(std::function<void(bool available)> answer) {
  answer(isX11(display_));
}

void X11KeyGrab::bind(const Accelerator& accelerator, std::weak_ptr<ShortcutEvents> events,
                      std::function<void(BindOutcome)> done) {
  unbind();
  if (!isX11(display_)) return done(BindOutcome::failed);
  Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
  const KeySym sym = XStringToKeysym(accelerator.key.c_str());
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy, sym);
  if (code == 0) return done(BindOutcome::failed);  // No such key on this keyboard.

  unsigned mods = 0;
  if ((accelerator.modifiers & MODIFIER_CONTROL) != 0) mods |= ControlMask;
  if ((accelerator.modifiers & MODIFIER_SHIFT) != 0) mods |= ShiftMask;
  if ((accelerator.modifiers & MODIFIER_ALT) != 0) mods |= modifierOf(dpy, XK_Alt_L, Mod1Mask);
  if ((accelerator.modifiers & MODIFIER_SUPER) != 0) mods |= modifierOf(dpy, XK_Super_L, Mod4Mask);
  // The lock keys' bits, unless the combination itself uses that bit.
  std::vector<unsigned> locks;
  for (unsigned lock : {static_cast<unsigned>(LockMask), XkbKeysymToModifiers(dpy, XK_Num_Lock),
                        XkbKeysymToModifiers(dpy, XK_Scroll_Lock)}) {
    if (lock != 0 && (lock & mods) == 0 && std::find(locks.begin(), locks.end(), lock) == locks.end()) {
      locks.push_back(lock);
    }
  }
  std::vector<unsigned> masks;
  for (unsigned subset = 0; subset < (1U << locks.size()); ++subset) {
    unsigned mask = mods;
    for (std::size_t i = 0; i < locks.size(); ++i) {
      if ((subset & (1U << i)) != 0) mask |= locks[i];
    }
    masks.push_back(mask);
  }

  root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
  const Window root = GDK_WINDOW_XID(root_);
  // A grab another client holds fails with BadAccess, reported asynchronously: the
  // trap collects it when it syncs.
  gdk_x11_display_error_trap_push(display_);
  for (unsigned mask : masks) XGrabKey(dpy, code, mask, root, False, GrabModeAsync, GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(display_);
  keycode_ = code;
  modifiers_ = mods;
  lockMasks_ = 0;
  for (unsigned lock : locks) lockMasks_ |= lock;
  grabbedMasks_ = std::move(masks);
  if (error != 0) {
    // Our own grabs of the other lock states go too: the combination is not ours.
    ungrab();
    return done(error == BadAccess ? BindOutcome::taken : BindOutcome::failed);
  }

  // Without it a held key would send a release before every repeated press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  detectableRepeat_ = supported != False;
  events_ = std::move(events);
  gdk_window_add_filter(root_, filter, this);
  filterInstalled_ = true;
  done(BindOutcome::bound);
}

void X11KeyGrab::ungrab() {
  if (grabbedMasks_.empty() || !isX11(display_) || !root_) return;
  Display* dpy = GDK_DISPLAY_XDISPLAY(display_);
  gdk_x11_display_error_trap_push(display_);
  for (unsigned mask : grabbedMasks_) XUngrabKey(dpy, static_cast<int>(keycode_), mask, GDK_WINDOW_XID(root_));
  gdk_x11_display_error_trap_pop_ignored(display_);
  grabbedMasks_.clear();
}

void X11KeyGrab::unbind() {
  ungrab();
  if (filterInstalled_) gdk_window_remove_filter(root_, filter, this);
  filterInstalled_ = false;
  down_ = false;
  events_.reset();
}

GdkFilterReturn X11KeyGrab::filter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer data) {
  auto* self = static_cast<X11KeyGrab*>(data);
  auto* e = static_cast<XEvent*>(xevent);
  if ((e->type != KeyPress && e->type != KeyRelease) || e->xkey.keycode != self->keycode_) {
    return GDK_FILTER_CONTINUE;
  }
  const auto time = static_cast<std::uint32_t>(e->xkey.time);
  if (e->type == KeyPress) {
    if ((e->xkey.state & MODIFIER_BITS & ~self->lockMasks_) != self->modifiers_) return GDK_FILTER_CONTINUE;
    self->down_ = true;
    if (auto events = self->events_.lock()) events->shortcutPressed(time);
    return GDK_FILTER_REMOVE;
  }
  // The release ends the press whatever modifiers are still held: they may go first.
  if (!self->down_) return GDK_FILTER_CONTINUE;
  if (!self->detectableRepeat_) {
    // A server without detectable repeat sends a release and a press with the same
    // time stamp for every repeat: that release is no release.
    Display* dpy = e->xkey.display;
    if (XEventsQueued(dpy, QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(dpy, &next);
      if (next.type == KeyPress && next.xkey.keycode == e->xkey.keycode && next.xkey.time == e->xkey.time) {
        return GDK_FILTER_REMOVE;
      }
    }
  }
  self->down_ = false;
  if (auto events = self->events_.lock()) events->shortcutReleased(time);
  return GDK_FILTER_REMOVE;
}

}  // namespace viri
