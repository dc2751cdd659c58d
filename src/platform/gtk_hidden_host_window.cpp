/*
 * Keeps a web view's widget inside a popup window placed off screen. The constructor creates the
 * window, moves it beyond every monitor, gives it an empty input shape once realized and shows it.
 * attach moves the view's widget into the window, replacing any earlier child; holds and
 * makeFirstResponder check that parent before they act. orderOut and orderBack hide and show the
 * window and leave its child in place.
 */
#include "platform/gtk_hidden_host_window.h"

#include <algorithm>

#include "platform/webkit_view.h"

namespace viri {

namespace {

// A place left of and above every monitor, so that no part of the window shows.
void offscreenPosition(int width, int height, int& x, int& y) {
  // Starting from 0 keeps the origin in the minimum: with monitors at x 0 and -1920 and a width of
  // 400, x = -1920 - 400 - 4000 = -6320.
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

}  // namespace

GtkHiddenHostWindow::GtkHiddenHostWindow(int width, int height) {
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
                                        // An empty input region lets pointer events pass through
                                        // the window; it is set on realize because the GdkWindow
                                        // exists only from that point.
                                        cairo_region_t* empty = cairo_region_create();
                                        gdk_window_input_shape_combine_region(gtk_widget_get_window(w), empty, 0, 0);
                                        cairo_region_destroy(empty);
                                      }),
                                      nullptr));
  gtk_widget_show(window_.get());
}

GtkHiddenHostWindow::~GtkHiddenHostWindow() {
  // The handler is disconnected while the window still exists.
  realized_.disconnect();
  if (window_) gtk_widget_destroy(window_.get());
}

void GtkHiddenHostWindow::attach(WebView& view) {
  GtkWidget* widget = webViewWidget(view);
  if (!widget) return;
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == window_.get()) return;
  // The widget is held across its removal, because removing it from its parent could otherwise
  // drop its last reference.
  g_object_ref(widget);
  if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
  // A window holds only one child, so any earlier view's widget is removed first.
  if (GtkWidget* old = gtk_bin_get_child(GTK_BIN(window_.get())))
    gtk_container_remove(GTK_CONTAINER(window_.get()), old);
  gtk_container_add(GTK_CONTAINER(window_.get()), widget);
  g_object_unref(widget);
  gtk_widget_show(widget);
  gtk_widget_grab_focus(widget);
}

void GtkHiddenHostWindow::makeFirstResponder(WebView& view) {
  if (GtkWidget* widget = webViewWidget(view); widget && gtk_widget_get_parent(widget) == window_.get()) {
    gtk_widget_grab_focus(widget);
  }
}

void GtkHiddenHostWindow::orderOut() {
  gtk_widget_hide(window_.get());
}

void GtkHiddenHostWindow::orderBack() {
  gtk_widget_show(window_.get());
}

bool GtkHiddenHostWindow::holds(WebView& view) const {
  GtkWidget* widget = webViewWidget(view);
  return widget && gtk_widget_get_parent(widget) == window_.get();
}

}  // namespace viri
