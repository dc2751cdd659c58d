#include "platform/status_item.h"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "app/menu_commands.h"

namespace viri {

StatusItem::StatusItem(std::shared_ptr<RealVirirodadStore> store, MenuCallback onCommand)
    : store_(std::move(store)), onCommand_(std::move(onCommand)) {
  AppIndicator* indicator =
      app_indicator_new("virirodad", "view-app-grid-symbolic", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  indicator_ = G_OBJECT(indicator);
  app_indicator_set_title(indicator, "Ravo");
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  refreshMenu();
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  updateTitle();

  // A tray host asks for the menu's layout just before it opens it: the menu is
  // rebuilt then, so what it shows is the store's state of that moment.
  DbusmenuServer* server = nullptr;
  g_object_get(indicator_, "dbus-menu-server", &server, nullptr);
  if (server) {
    DbusmenuMenuitem* root = nullptr;
    g_object_get(server, DBUSMENU_SERVER_PROP_ROOT_NODE, &root, nullptr);
    if (root) {
      menuRoot_ = G_OBJECT(root);
      aboutToShow_ = g_signal_connect(root, DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
                                      G_CALLBACK(+[](DbusmenuMenuitem*, gpointer data) -> gboolean {
                                        static_cast<StatusItem*>(data)->refreshMenu();
                                        return FALSE;
                                      }),
                                      this);
    }
    g_object_unref(server);
  }

  auto schedule = [this](const auto&) {
    if (!refreshTask_.pending()) refreshTask_ = store_->scheduler().after(0, [this] { refreshMenu(); });
  };
  RealVirirodadStore& s = *store_;
  subscriptions_.push_back(s.config.observe(schedule));
  subscriptions_.push_back(s.realConnectionVerified.observe(schedule));
  subscriptions_.push_back(s.availableUpdate.observe(schedule));
  subscriptions_.push_back(s.isUpdating.observe(schedule));
}

StatusItem::~StatusItem() {
  subscriptions_.clear();
  if (menuRoot_) {
    if (aboutToShow_) g_signal_handler_disconnect(menuRoot_, aboutToShow_);
    g_object_unref(menuRoot_);
  }
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void StatusItem::updateTitle() {
  const std::string label = " " + store_->mascotName();
  app_indicator_set_label(APP_INDICATOR(indicator_), label.c_str(), "");
  // What a screen reader says for the icon: it opens the mascot's menu.
  const std::string description = store_->environment().l10n->t("a11y.menu", {{"agent", store_->mascotName()}});
  app_indicator_set_icon_full(APP_INDICATOR(indicator_), "view-app-grid-symbolic", description.c_str());
}

// Exported menus are sent to the tray host again on every change: the menu is
// rebuilt only when it would read differently.
void StatusItem::refreshMenu() {
  auto entries = buildContextMenu(menuStateOf(*store_), *store_->environment().l10n);
  if (entries == shown_) return;
  refillGtkMenu(menu_, entries, onCommand_);
  shown_ = std::move(entries);
}

}  // namespace viri
