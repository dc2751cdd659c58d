/*
 * Wraps a content widget in a top-level dialog-style window, with a selectable address line above
 * it, and answers the PopupWindow calls for that window. The constructor shows and raises the
 * window at once. showPage() only changes the title and the address. close() disconnects the close
 * handler, destroys the window and drops both pointers; after that every other method either does
 * nothing or reports the window as not visible. The destructor goes through close(), so the window
 * never outlives this object.
 */
#include "platform/gtk_popup_window.h"

namespace viri {

GtkPopupWindow::GtkPopupWindow(GtkWidget* content, const std::string& title, int width, int height) {
  // GTK itself keeps toplevels created this way; retain adds this object's own reference, which
  // close() gives up after destroying the window.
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
                                                         // Returning TRUE stops GTK's default handler, which
                                                         // would otherwise destroy the window on a user
                                                         // close.
                                                         return TRUE;
                                                       }),
                                                       nullptr));
  // The address line sits above the page, outside anything the page can draw.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  addressLine_ = gtk_label_new(nullptr);
  gtk_widget_set_name(addressLine_, "popup-address");
  gtk_label_set_xalign(GTK_LABEL(addressLine_), 0.0F);
  gtk_label_set_selectable(GTK_LABEL(addressLine_), TRUE);
  // Long addresses are trimmed from their start, so the end stays in view; the line is selectable
  // so the address can be copied.
  gtk_label_set_ellipsize(GTK_LABEL(addressLine_), PANGO_ELLIPSIZE_START);
  gtk_widget_set_margin_start(addressLine_, 8);
  gtk_widget_set_margin_end(addressLine_, 8);
  gtk_widget_set_margin_top(addressLine_, 4);
  gtk_widget_set_margin_bottom(addressLine_, 4);
  gtk_box_pack_start(GTK_BOX(box), addressLine_, FALSE, FALSE, 0);
  // The content takes all remaining height; without it the box holds only the address line.
  if (content) gtk_box_pack_start(GTK_BOX(box), content, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_.get()), box);
  gtk_widget_show_all(window_.get());
  gtk_window_present(w);
}

GtkPopupWindow::~GtkPopupWindow() {
  close();
}

bool GtkPopupWindow::isVisible() const {
  // False after close() as well as while the user has hidden the window.
  return window_ && gtk_widget_get_visible(window_.get());
}

void GtkPopupWindow::present() {
  if (window_) gtk_window_present(GTK_WINDOW(window_.get()));
}

void GtkPopupWindow::showPage(const std::string& title, const std::string& address) {
  if (!window_) return;
  gtk_window_set_title(GTK_WINDOW(window_.get()), title.c_str());
  gtk_label_set_text(GTK_LABEL(addressLine_), address.c_str());
}

void GtkPopupWindow::close() {
  deleteHandler_.disconnect();
  // window_ is reset only after the destroy, so the widget stays referenced while GTK tears it
  // down; addressLine_ went with the window.
  if (window_) gtk_widget_destroy(window_.get());
  window_ = {};
  addressLine_ = nullptr;
}

}  // namespace viri
