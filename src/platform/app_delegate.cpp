#include "platform/app_delegate.h"

#include <cmath>

#include "app/panel_geometry.h"

namespace viri {

namespace {

struct MonitorFrames {
  GdkRectangle geometry;  // The whole primary monitor, in GDK coordinates.
  GdkRectangle workarea;  // Without panels and docks.
};

std::optional<MonitorFrames> primaryMonitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  MonitorFrames f{};
  gdk_monitor_get_geometry(monitor, &f.geometry);
  gdk_monitor_get_workarea(monitor, &f.workarea);
  return f;
}

// Screen coordinates have their origin at the bottom left of the primary monitor
// with y up; GDK's have theirs at the top left with y down.
ScreenRect toScreen(const GdkRectangle& r, const GdkRectangle& primary) {
  return {static_cast<double>(r.x - primary.x), static_cast<double>((primary.y + primary.height) - (r.y + r.height)),
          static_cast<double>(r.width), static_cast<double>(r.height)};
}

gboolean drawPlaceholderMascot(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* store = static_cast<RealVirirodadStore*>(data);
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const auto c = color(store->activeAccent());
  cairo_arc(cr, w / 2, h / 2, std::min(w, h) * 0.28, 0, 2 * M_PI);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, 0.9);
  cairo_fill(cr);
  return TRUE;
}
}  // namespace

VirirodadAppDelegate::VirirodadAppDelegate(GtkApplication* application, std::shared_ptr<RealVirirodadStore> store)
    : application_(application), store_(std::move(store)) {}

VirirodadAppDelegate::~VirirodadAppDelegate() {
  connections_.clear();
  if (panel_) gtk_widget_destroy(panel_);
}

std::optional<ScreenRect> VirirodadAppDelegate::mainScreenVisibleFrame() const {
  const auto monitor = primaryMonitor();
  if (!monitor) return std::nullopt;
  return toScreen(monitor->workarea, monitor->geometry);
}

void VirirodadAppDelegate::createPanel(ScreenPoint origin) {
  panel_ = gtk_application_window_new(application_);
  GtkWindow* window = GTK_WINDOW(panel_);
  gtk_window_set_title(window, "Virirodad");
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_stick(window);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_widget_set_app_paintable(panel_, TRUE);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(panel_))) {
    gtk_widget_set_visual(panel_, rgba);
  }
  gtk_widget_set_size_request(panel_, static_cast<int>(PANEL_WIDTH), static_cast<int>(PANEL_HEIGHT));
  gtk_window_set_default_size(window, static_cast<int>(PANEL_WIDTH), static_cast<int>(PANEL_HEIGHT));

  const auto monitor = primaryMonitor();
  const GdkRectangle primary = monitor ? monitor->geometry : GdkRectangle{0, 0, 1440, 900};
  const int gdkX = primary.x + static_cast<int>(std::lround(origin.x));
  const int gdkY = primary.y + primary.height - static_cast<int>(std::lround(origin.y + PANEL_HEIGHT));
  gtk_window_move(window, gdkX, gdkY);

  connections_.emplace_back(panel_, g_signal_connect(panel_, "draw", G_CALLBACK(drawPlaceholderMascot), store_.get()));
}

void VirirodadAppDelegate::showMascotView() {
  gtk_widget_show_all(panel_);
  gtk_window_present(GTK_WINDOW(panel_));
}

void VirirodadAppDelegate::activate() {
  presentPanel();
}

void VirirodadAppDelegate::presentPanel() {
  if (panel_) gtk_window_present(GTK_WINDOW(panel_));
}

// Hooks that the settings window, pointer gestures, power saving, snapshots and the
// status item fill in.
void VirirodadAppDelegate::openSettingsWindow() {}
void VirirodadAppDelegate::checkSnapshotRequest() {}
void VirirodadAppDelegate::setupMascotPowerSaving() {}
void VirirodadAppDelegate::installPointerMonitor() {}
void VirirodadAppDelegate::createStatusItem() {}

}  // namespace viri
