#include "platform/gtk_popup_window.h"

namespace viri {

GtkPopupWindow::GtkPopupWindow(GtkWidget* content, const std::string& title, int width, int height) {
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

GtkPopupWindow::~GtkPopupWindow() {
  close();
}

bool GtkPopupWindow::isVisible() const {
  return window_ && gtk_widget_get_visible(window_.get());
}

void GtkPopupWindow::present() {
  if (window_) gtk_window_present(GTK_WINDOW(window_.get()));
}

void GtkPopupWindow::close() {
  deleteHandler_.disconnect();
  if (window_) gtk_widget_destroy(window_.get());
  window_ = {};
}

}  // namespace viri
