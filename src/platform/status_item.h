// The status item in the desktop's tray, through the StatusNotifierItem protocol
// (Ayatana AppIndicator): an icon from the theme, described to screen readers as
// the mascot's menu, the label " " + the mascot's name, and the program's menu,
// kept current on every change of the store and rebuilt just before a tray host
// shows it. Where no tray host runs, nothing is shown and the mascot's own menu
// carries everything.
//
// Threading: main thread only. Lifetime: owned by the application delegate.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "app/real_store.h"
#include "platform/gtk_context_menu.h"

namespace viri {

class StatusItem {
 public:
  StatusItem(std::shared_ptr<RealVirirodadStore> store, MenuCallback onCommand);
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  ~StatusItem();

  // Sets the label to " " + the store's current mascot name, and the icon's
  // description in the current language.
  void updateTitle();
  void refreshMenu();

 private:
  std::shared_ptr<RealVirirodadStore> store_;
  MenuCallback onCommand_;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  GObject* menuRoot_ = nullptr;
  gulong aboutToShow_ = 0;
  std::vector<MenuEntry> shown_;
  TaskHandle refreshTask_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace viri
