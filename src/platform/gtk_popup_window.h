// A small visible window around a sign-in pop-up's web view: titled, closable,
// resizable, centred on screen and shown in front, with the page's address in a
// line above it. Closing it by the user only hides it; it stays until close() or
// the next pop-up replaces it.
//
// Threading: main thread only. Lifetimes: the window, and with it the content
// widget it holds, is destroyed by close() or with this object; the view behind the
// widget lives on with its own references.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/gobject_ptr.h"
#include "websession/web_engine.h"

namespace viri {

class GtkPopupWindow final : public PopupWindow {
 public:
  // content may be nullptr; the window is then empty.
  GtkPopupWindow(GtkWidget* content, const std::string& title, int width, int height);
  GtkPopupWindow(const GtkPopupWindow&) = delete;
  GtkPopupWindow& operator=(const GtkPopupWindow&) = delete;
  ~GtkPopupWindow() override;

  [[nodiscard]] bool isVisible() const override;
  void present() override;
  void close() override;
  void showPage(const std::string& title, const std::string& address) override;

 private:
  GObjectPtr<GtkWidget> window_;
  GtkWidget* addressLine_ = nullptr;  // Owned by the window.
  SignalConnection deleteHandler_;
};

}  // namespace viri
