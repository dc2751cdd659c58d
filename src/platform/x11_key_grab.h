// The global shortcut as a passive key grab on the X11 root window (X11 and
// XWayland): the combination is grabbed once for each state of Caps Lock, Num Lock
// and Scroll Lock, so that those never stop it, and the keyboard's repeat is made
// detectable, so that a held key repeats its press without releases. The events are
// read by a filter on GDK's own connection. Another client holding the combination
// makes the grab fail with BadAccess, which is reported as taken.
//
// Threading: main thread only. Lifetime: kept by the global shortcut component;
// destruction releases the grab and removes the filter.
#pragma once

#include <gdk/gdk.h>

#include <memory>
#include <vector>

#include "app/global_shortcut.h"

namespace viri {

class X11KeyGrab final : public GlobalShortcutBackend {
 public:
  explicit X11KeyGrab(GdkDisplay* display);
  ~X11KeyGrab() override;
  X11KeyGrab(const X11KeyGrab&) = delete;
  X11KeyGrab& operator=(const X11KeyGrab&) = delete;

  void probe(std::function<void(bool available)> answer) override;
  void bind(const Accelerator& accelerator, std::weak_ptr<ShortcutEvents> events,
            std::function<void(BindOutcome)> done) override;
  void unbind() override;

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  void ungrab();

  GdkDisplay* display_;
  GdkWindow* root_ = nullptr;
  bool filterInstalled_ = false;
  bool detectableRepeat_ = false;
  unsigned keycode_ = 0;
  unsigned modifiers_ = 0;  // X11 modifier mask of the combination.
  unsigned lockMasks_ = 0;  // Caps, Num and Scroll Lock: ignored when matching.
  std::vector<unsigned> grabbedMasks_;
  bool down_ = false;
  std::weak_ptr<ShortcutEvents> events_;
};

}  // namespace viri
