// The window that holds the long-lived web view while nobody looks at it: a mapped
// popup (override-redirect) window placed outside every monitor, so that the page
// runs at full speed and still receives permission requests, but is never seen,
// has no taskbar entry and takes no input.
//
// Threading: main thread only. Lifetimes: the window is destroyed with this object;
// an attached view's widget leaves with it, while the view itself lives on with its
// own references.
#pragma once

#include <gtk/gtk.h>

#include "platform/gobject_ptr.h"
#include "websession/web_engine.h"

namespace viri {

class GtkHiddenHostWindow final : public HiddenHostWindow {
 public:
  GtkHiddenHostWindow(int width, int height);
  GtkHiddenHostWindow(const GtkHiddenHostWindow&) = delete;
  GtkHiddenHostWindow& operator=(const GtkHiddenHostWindow&) = delete;
  ~GtkHiddenHostWindow() override;

  void attach(WebView& view) override;
  void makeFirstResponder(WebView& view) override;
  void orderOut() override;
  void orderBack() override;
  [[nodiscard]] bool holds(WebView& view) const override;

 private:
  GObjectPtr<GtkWidget> window_;
  SignalConnection realized_;
};

}  // namespace viri
